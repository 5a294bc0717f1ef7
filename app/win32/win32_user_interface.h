// Win32UserInterface: the Win32 runtime behind program start, with the
// demo's screenshot option.
#pragma once

#include <memory>

#include "app/program.h"
#include "app/win32/com_ptr.h"
#include "app/win32/win32_main_window.h"

namespace fotoloom {

// Loads the Win32 main window and runs the thread's message loop; the loop
// ends when the window has been destroyed (its close).
//
// Demo and test options, read once at load:
// - FOTOLOOM_QUIT_AFTER_MS=n closes the window n ms after it was shown.
// - FOTOLOOM_SCREENSHOT=path saves the window's client area as a PNG at
//   path just before that close, or 2000 ms after the show when no close is
//   asked for, and prints "screenshot: path" on stdout (a failure goes to
//   stderr).
//
// Threads: the user-interface thread only; it initialises COM for itself.
class Win32UserInterface final : public UserInterface {
public:
  Win32UserInterface();
  ~Win32UserInterface() override;

  void loadMainWindow(WindowEvents &events) override;
  void runMessageLoop() override;

  // The loaded window, null before loadMainWindow.
  void unloadMainWindow() override { window_.reset(); }
  Win32MainWindow *window() const { return window_.get(); }
  // Whether the system made the window (and so the message loop ran).
  bool windowMade() const { return windowMade_; }

private:
  ComApartment com_; // before the window, which decodes pictures with it
  std::unique_ptr<Win32MainWindow> window_;
  bool windowMade_ = false;
};

// Saves the form's screenshot at `path` (UTF-16) and says so on stdout, or
// on stderr that it could not. Answers whether it was saved.
bool saveAndReportScreenshot(Win32Form &form, const std::wstring &path);

} // namespace fotoloom
