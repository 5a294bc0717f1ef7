/*
 * Keeps the registered window's pointer in an atomic, without owning the window, so that any
 * thread can read it.
 */
#include "job_api/main_window.h"

#include <atomic>

namespace fotoloom {

namespace {
std::atomic<MainWindow *> registeredWindow{nullptr};
}

MainWindow *mainWindow() { return registeredWindow.load(); }

void setMainWindow(MainWindow *window) { registeredWindow.store(window); }

} // namespace fotoloom
