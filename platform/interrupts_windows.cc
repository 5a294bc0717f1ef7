#include "platform/interrupts.h"

#include <windows.h>

#include <cstdlib>

namespace platform {
namespace {

std::atomic<bool> interrupted{false};

// Runs on a thread of its own that the system starts for the event.
BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
  case CTRL_C_EVENT:
  case CTRL_BREAK_EVENT:
    if (interrupted.exchange(true)) {
      std::_Exit(kInterruptedExitCode);
    }
    return TRUE;
  default:
    return FALSE;
  }
}

} // namespace

void catchInterrupts() { ::SetConsoleCtrlHandler(onConsoleEvent, TRUE); }

const std::atomic<bool> &interruptFlag() { return interrupted; }

} // namespace platform
