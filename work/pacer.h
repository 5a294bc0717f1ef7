// The platform calls that pauses and waits are made of, behind one
// interface so that tests can record them and run a clock of their own.
#pragma once

#include "platform/win_types.h"

namespace fotoloom {

// Threads: systemPacer() may be used by any thread at once; a test's pacer
// by the threads its test allows.
class Pacer {
public:
  virtual ~Pacer() = default;
  virtual void sleep(DWORD milliseconds) = 0;
  // WaitForSingleObject's result.
  virtual DWORD wait(HANDLE handle, DWORD milliseconds) = 0;
  virtual DWORD tickCount() = 0;
  // Handles the window messages waiting for the calling thread.
  virtual void processPendingMessages() = 0;
};

// Sleep, WaitForSingleObject, GetTickCount and the installed message pump.
Pacer &systemPacer();

} // namespace fotoloom
