// Program start and end, over whatever user-interface runtime the
// executable brings.
#pragma once

#include "job_api/main_window.h"

namespace fotoloom {

// The user-interface runtime as program start needs it. Initialising the
// runtime itself is the caller's first step.
//
// Threads: the user-interface thread only.
class UserInterface {
public:
  virtual ~UserInterface() = default;
  // Loads the main window as an ordinary, non-modal window; its created
  // event runs `events.onWindowCreated()` as part of loading.
  virtual void loadMainWindow(WindowEvents &events) = 0;
  // Runs the message loop until the main window has been destroyed.
  virtual void runMessageLoop() = 0;
  // Destroys the main window when the loop ended with it still standing (a
  // quit message before the close), so that its destroying event reaches
  // the events while they still exist.
  virtual void unloadMainWindow() = 0;
};

// Program start after the runtime's initialisation: initAppState, registers
// releaseAppState for the program's end, takes the process heap, loads the
// main window with the shell's handlers and runs the message loop. Answers
// the exit code, 0. When an activity thread or a pool worker is still
// running after the shut-down's bounded wait, the process ends here with
// code 0 without running the end-of-program routines, which that thread
// might still be using.
int runProgram(UserInterface &ui);

} // namespace fotoloom
