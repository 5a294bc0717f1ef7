// Test support for the Win32 window: the thread's message pump until a
// condition holds, and window events that are recorded.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <string>

#include "app/win32/message_loop.h"
#include "job_api/main_window.h"

namespace fotoloom::testing {

// Handles the calling thread's messages until `done()` holds; false when
// ten seconds pass first. A WM_QUIT (a destroyed form posts one) is dropped.
template <class Done> bool pumpUntil(Done done) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message != WM_QUIT)
        dispatchWindowMessage(message);
    }
  }
  return true;
}

// Handles every message waiting now.
inline void pumpPending() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message != WM_QUIT)
      dispatchWindowMessage(message);
  }
}

// The text of a window, as GetWindowTextW gives it.
inline std::wstring windowString(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

} // namespace fotoloom::testing
