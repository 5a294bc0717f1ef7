// The window program: no arguments, no configuration file. Exit code 0, or
// 1 when the system could not make its window.
#include <windows.h>

#include "app/job_wiring.h"
#include "app/program.h"
#include "app/win32/message_loop.h"
#include "app/win32/win32_user_interface.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  fotoloom::installWin32MessagePump();
  fotoloom::installJobs();
  fotoloom::Win32UserInterface ui;
  const int code = fotoloom::runProgram(ui);
  return ui.windowMade() ? code : 1;
}
