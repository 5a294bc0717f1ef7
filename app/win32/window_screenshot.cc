#include "app/win32/window_screenshot.h"

#include "app/win32/gdi_handles.h"
#include "app/win32/wic_pictures.h"

namespace fotoloom {

bool saveWindowScreenshot(HWND window, std::wstring_view path) {
  RECT client{};
  if (window == nullptr || !GetClientRect(window, &client) ||
      client.right <= 0 || client.bottom <= 0) {
    return false;
  }
  // Whatever is pending is painted first, so that the picture is current.
  RedrawWindow(window, nullptr, nullptr,
               RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  WindowDc source(window);
  UniqueBitmap bitmap(
      CreateCompatibleBitmap(source.get(), client.right, client.bottom));
  UniqueMemoryDc memory(CreateCompatibleDC(source.get()));
  if (!bitmap || !memory)
    return false;
  {
    SelectedObject selected(memory.get(), bitmap.get());
    // The window as it stands on the screen; one that is not on the screen
    // draws itself instead.
    const bool onScreen = IsWindowVisible(window) && !IsIconic(window);
    if (!(onScreen && BitBlt(memory.get(), 0, 0, client.right, client.bottom,
                             source.get(), 0, 0, SRCCOPY)) &&
        !PrintWindow(window, memory.get(), PW_CLIENTONLY)) {
      return false;
    }
  }
  return savePng(bitmap.get(), client.right, client.bottom, path);
}

} // namespace fotoloom
