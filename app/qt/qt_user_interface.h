// QtUserInterface: the Qt runtime behind program start, with the demo's
// screenshot option.
#pragma once

#include <memory>

#include "app/program.h"
#include "app/qt/qt_main_window.h"

namespace fotoloom {

// Loads the Qt main window and runs QApplication's event loop; the loop
// ends when the window has been closed (the last window).
//
// Demo and test options, read once at load:
// - FOTOLOOM_QUIT_AFTER_MS=n closes the window n ms after it was shown.
// - FOTOLOOM_SCREENSHOT=path saves the window as a PNG at path (grabbed
//   offscreen too) just before that close, or 2000 ms after the show when
//   no close is asked for, and prints "screenshot: path" on stdout.
//
// Threads: the user-interface thread only; QApplication must exist.
class QtUserInterface final : public UserInterface {
public:
  QtUserInterface();
  ~QtUserInterface() override;

  void loadMainWindow(WindowEvents &events) override;
  void runMessageLoop() override;

  // The loaded window, null before loadMainWindow.
  void unloadMainWindow() override { window_.reset(); }
  QtMainWindow *window() const { return window_.get(); }

private:
  std::unique_ptr<QtMainWindow> window_;
};

} // namespace fotoloom
