/*
 * Sends messages from both the main loop and the pump through one dispatcher, so keyboard
 * navigation works the same in either.
 */
#include "app/win32/message_loop.h"

#include <atomic>

#include "platform/message_pump.h"

namespace fotoloom {

namespace {

std::atomic<DWORD> pumpThread{0};

void pumpOnWindowThread() {
  if (GetCurrentThreadId() != pumpThread.load())
    return;
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The loop that runs the window must still see it.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    dispatchWindowMessage(message);
  }
}

} // namespace

void dispatchWindowMessage(MSG &message) {
  HWND root =
      message.hwnd != nullptr ? GetAncestor(message.hwnd, GA_ROOT) : nullptr;
  // A true answer means the message has already been handled; dispatching it as well would handle
  // it twice.
  if (root != nullptr && IsDialogMessageW(root, &message))
    return;
  TranslateMessage(&message);
  DispatchMessageW(&message);
}

void runMessageLoopUntilQuit() {
  MSG message{};
  // GetMessageW answers 0 for WM_QUIT and -1 for an error; both end the loop.
  while (GetMessageW(&message, nullptr, 0, 0) > 0)
    dispatchWindowMessage(message);
}

void installWin32MessagePump() {
  pumpThread.store(GetCurrentThreadId());
  platform::setMessagePump(&pumpOnWindowThread);
}

} // namespace fotoloom
