#include "app/program.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/app_events.h"
#include "job_api/app_state.h"
#include "platform/kernel.h"

namespace fotoloom {

int runProgram(UserInterface &ui) {
  initAppState();
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(releaseAppState); });
  appState().processHeap = GetProcessHeap();

  AppEvents events;
  ui.loadMainWindow(events);
  ui.runMessageLoop();
  ui.unloadMainWindow();

  if (!events.activityThreadsEnded()) {
    // A thread that did not unwind may still read AppState and the window:
    // leave before anything is released under it.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

} // namespace fotoloom
