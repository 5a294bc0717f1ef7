#include "platform/interrupts.h"

#include <signal.h>
#include <unistd.h>

namespace platform {
namespace {

// A signal handler may touch only a lock-free atomic.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void onSignal(int) {
  if (interrupted.exchange(true)) {
    ::_exit(kInterruptedExitCode);
  }
}

} // namespace

void catchInterrupts() {
  struct sigaction action {};
  action.sa_handler = onSignal;
  // Transfers and waits go on as if nothing had come; the program looks at
  // the flag between photos.
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

const std::atomic<bool> &interruptFlag() { return interrupted; }

} // namespace platform
