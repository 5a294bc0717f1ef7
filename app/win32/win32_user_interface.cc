/*
 * Creates and shows the main window, then runs the message loop for as long as that window exists.
 * Loading also reads two environment variables and may set a timer that saves a screenshot, closes
 * the window or does both. loadMainWindow has to come first, since runMessageLoop returns at once
 * without a window.
 */
#include "app/win32/win32_user_interface.h"

#include <cstdio>
#include <cwchar>
#include <string>

#include "app/win32/message_loop.h"
#include "app/win32/window_screenshot.h"
#include "app/win32/window_text.h"

namespace fotoloom {

namespace {

constexpr UINT_PTR kQuitTimer = 1;
constexpr UINT kScreenshotWithoutQuitMs = 2000;

std::wstring environment(const wchar_t *name) {
  // This size includes the terminating null, while the second call returns the length without it:
  // "5000" gives 5, then 4. If the value grew in between, the second result is not below the first
  // and the answer is empty.
  const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
  if (needed == 0)
    return {};
  std::wstring value(needed, L'\0');
  const DWORD copied = GetEnvironmentVariableW(name, value.data(), needed);
  value.resize(copied < needed ? copied : 0);
  return value;
}

// A positive number of milliseconds from the environment, else 0.
UINT millisecondsFrom(const wchar_t *name) {
  const std::wstring value = environment(name);
  if (value.empty())
    return 0;
  wchar_t *end = nullptr;
  const long ms = std::wcstol(value.c_str(), &end, 10);
  // The whole text must be a number below one day: "1500" gives 1500, while "1500ms" and
  // "86400000" give 0.
  return *end == L'\0' && ms > 0 && ms < 24L * 3600 * 1000
             ? static_cast<UINT>(ms)
             : 0;
}

} // namespace

bool saveAndReportScreenshot(Win32Form &form, const std::wstring &path) {
  const bool saved = saveWindowScreenshot(form.handle(), path);
  if (saved) {
    std::printf("screenshot: %s\n", utf8FromWindow(path).c_str());
  } else {
    std::fprintf(stderr, "cannot save the screenshot to %s\n",
                 utf8FromWindow(path).c_str());
  }
  std::fflush(stdout);
  return saved;
}

Win32UserInterface::Win32UserInterface() = default;

Win32UserInterface::~Win32UserInterface() = default;

void Win32UserInterface::loadMainWindow(WindowEvents &events) {
  window_ = std::make_unique<Win32MainWindow>(events);
  Win32Form *form = window_->form();
  windowMade_ = form->handle() != nullptr;
  if (!windowMade_) {
    std::fputs("Fotoloom: the system could not make the window\n", stderr);
    return;
  }
  ShowWindow(form->handle(), SW_SHOWNORMAL);
  UpdateWindow(form->handle());

  const UINT quitAfter = millisecondsFrom(L"FOTOLOOM_QUIT_AFTER_MS");
  const std::wstring shot = environment(L"FOTOLOOM_SCREENSHOT");
  if (quitAfter > 0) {
    // The timer fires after this function has returned, so the path is captured by value.
    form->setTimer(kQuitTimer, quitAfter, [form, shot] {
      form->killTimer(kQuitTimer);
      if (!shot.empty())
        saveAndReportScreenshot(*form, shot);
      // Closing comes last because the screenshot needs the window's handle.
      form->close();
    });
  } else if (!shot.empty()) {
    form->setTimer(kQuitTimer, kScreenshotWithoutQuitMs, [form, shot] {
      form->killTimer(kQuitTimer);
      saveAndReportScreenshot(*form, shot);
    });
  }
}

void Win32UserInterface::runMessageLoop() {
  // Without a window nothing would end the loop.
  if (window_ && window_->form()->handle() != nullptr)
    runMessageLoopUntilQuit();
}

} // namespace fotoloom
