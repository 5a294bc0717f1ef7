/*
 * Settles a shell open call whose texts are already UTF-8. The verb is checked first, then the
 * file, so a call with both wrong reports the verb. A call that passes goes to the tests' launcher
 * if one is set, else to the system's own.
 */
#include "platform/shell_call.h"

#include <cstdint>
#include <mutex>
#include <string_view>

namespace {

constexpr INT kFileNotFound = 2;

// Threads: any; `launcher` under `mutex`.
struct LauncherState {
  std::mutex mutex;
  std::function<int(const platform::ShellCall &)> launcher; // guarded by mutex
};

LauncherState &launcherState() {
  static LauncherState state;
  return state;
}

bool isOpenVerb(std::string_view verb) {
  if (verb.size() != 4)
    return false;
  // Setting bit 0x20 folds ASCII capitals: 'O' (0x4F) becomes 'o' (0x6F), so "OPEN" matches too.
  for (std::size_t i = 0; i < 4; ++i)
    if ((verb[i] | 0x20) != "open"[i])
      return false;
  return true;
}

} // namespace

namespace platform {

namespace testing {

void setShellLauncher(std::function<int(const ShellCall &)> launcher) {
  LauncherState &state = launcherState();
  std::lock_guard lock(state.mutex);
  state.launcher = std::move(launcher);
}

} // namespace testing

namespace internal {

HINSTANCE shellResult(const ShellCall &call,
                      const std::function<int()> &launch) {
  INT result;
  if (!isOpenVerb(call.verb)) {
    result = SE_ERR_NOASSOC;
  } else if (call.file.empty()) {
    result = kFileNotFound;
  } else {
    // The launcher is copied under the lock and called outside it, so it may itself call
    // setShellLauncher without deadlock, and replacing it meanwhile leaves the running copy alive.
    std::function<int(const ShellCall &)> launcher;
    {
      LauncherState &state = launcherState();
      std::lock_guard lock(state.mutex);
      launcher = state.launcher;
    }
    result = launcher ? launcher(call) : launch();
  }
  return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(result));
}

} // namespace internal

} // namespace platform
