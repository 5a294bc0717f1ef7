#include "app/lifecycle.h"

#include "app/handlers.h"
#include "app/job_entries.h"
#include "app/user_choices.h"
#include "job_api/app_state.h"
#include "job_api/main_window.h"
#include "platform/xmp_sidecar.h"
#include "work/kernel_handle.h"
#include "work/pacer.h"
#include "work/pause_and_lock.h"
#include "work/thread_launcher.h"
#include "work/worker_pool.h"

namespace fotoloom {

namespace {

constexpr std::int32_t kPoolWorkers = 10;

// The shell is where the process's record and window are looked up; the
// jobs get them handed in.
DWORD runJob(JobEntry entry) {
  MainWindow *window = mainWindow();
  // The context holds a reference to the window, so without a window the body cannot run and the
  // thread ends with 0.
  if (entry != nullptr && window != nullptr)
    entry({appState(), *window, systemPacer()});
  return 0;
}

} // namespace

DWORD loginThreadMain(LPVOID) { return runJob(jobEntries().runQrLogin); }

DWORD analysisThreadMain(LPVOID) {
  return runJob(jobEntries().runAlbumAnalysis);
}

DWORD downloadThreadMain(LPVOID) {
  return runJob(jobEntries().runAlbumDownload);
}

DWORD signOutThreadMain(LPVOID) { return runJob(jobEntries().runSignOut); }

void onSignOutSelected() {
  AppState &state = appState();
  for (int slot = 1; slot <= 3; ++slot) {
    const HANDLE thread = state.threadHandles[slot];
    // A wait of 0 only asks whether the thread has ended, so the caller is not held up.
    if (thread != nullptr && WaitForSingleObject(thread, 0) != WAIT_OBJECT_0)
      return;
  }
  if (state.sessionCookies.empty())
    return;
  // The slot may still hold the handle of an ended thread, which the new start would overwrite.
  closeHandleSafe(state.threadHandles[1]);
  state.threadHandles[1] = nullptr;
  DWORD threadId = 0;
  startThread(signOutThreadMain, nullptr, &state.threadHandles[1], 0, 0, {},
              nullptr, 0, {}, &threadId);
}

void onWindowCreated() {
  AppState &state = appState();
  // The record keeps it for the rest of the run.
  state.statusMutex = makeMutex().release();
  state.downloadPool = createPool(kPoolWorkers, 0);
  state.sparePool = createPool(kPoolWorkers, 0);
  DWORD threadId = 0;
  startThread(loginThreadMain, nullptr, &state.threadHandles[1], 0, 0, {},
              nullptr, 0, {}, &threadId);
  selectSize(MenuItem::高清, sizeSegmentOf(MenuItem::高清));
  // The sidecars as the user left them at the last run.
  state.sidecars = platform::xmpSidecarsAvailable() && sidecarsChosen();
  if (MainWindow *window = mainWindow())
    window->setChecked(MenuItem::保存照片说明, state.sidecars.load());
}

bool onWindowDestroying() {
  AppState &state = appState();
  const DWORD start = GetTickCount();
  const auto left = [start]() -> DWORD {
    const DWORD spent = GetTickCount() - start;
    return spent < kShutDownLimitMs ? kShutDownLimitMs - spent : 0;
  };
  // Every stop is asked for first, so that all the threads unwind at once
  // rather than one after another.
  for (int slot = 1; slot <= 3; ++slot)
    requestStop(state.threadHandles[slot]);
  bool allEnded =
      endPool(state.downloadPool, static_cast<std::int32_t>(left()));
  allEnded =
      endPool(state.sparePool, static_cast<std::int32_t>(left())) && allEnded;
  for (int slot = 1; slot <= 3; ++slot) {
    const HANDLE thread = state.threadHandles[slot];
    if (thread == nullptr)
      continue;
    stopThread(thread, left());
    allEnded = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0 && allEnded;
    closeHandleSafe(thread);
  }
  return allEnded;
}

} // namespace fotoloom
