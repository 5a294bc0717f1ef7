#include "app/lifecycle.h"

#include "app/handlers.h"
#include "app/job_entries.h"
#include "core/app_state.h"
#include "core/main_window.h"
#include "work/pacer.h"
#include "work/pacing.h"
#include "work/thread_launcher.h"
#include "work/worker_pool.h"

namespace fotoloom {

namespace {

constexpr std::int32_t kPoolWorkers = 10;

// The shell is where the process's record and window are looked up; the
// jobs get them handed in.
DWORD runJob(JobEntry entry) {
  MainWindow *window = mainWindow();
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

void onWindowCreated() {
  AppState &state = appState();
  state.statusMutex = CreateMutexA(nullptr, FALSE, nullptr);
  state.downloadPool = createPool(kPoolWorkers, 0);
  state.sparePool = createPool(kPoolWorkers, 0);
  DWORD threadId = 0;
  startThread(loginThreadMain, nullptr, &state.threadHandles[1], 0, 0, {},
              nullptr, 0, {}, &threadId);
  selectSize(MenuItem::高清, sizeSegmentOf(MenuItem::高清));
}

bool onWindowDestroying() {
  AppState &state = appState();
  shutdownPool(state.downloadPool, ShutdownMode::dropQueuedAndWait, 0, 0);
  shutdownPool(state.sparePool, ShutdownMode::dropQueuedAndWait, 0, 0);
  bool allEnded = true;
  for (int slot = 1; slot <= 3; ++slot) {
    const HANDLE thread = state.threadHandles[slot];
    if (thread == nullptr)
      continue;
    stopThread(thread);
    allEnded = WaitForSingleObject(thread, 0) == WAIT_OBJECT_0 && allEnded;
    closeHandleSafe(thread);
  }
  return allEnded;
}

} // namespace fotoloom
