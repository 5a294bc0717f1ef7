// The pictures that the window's tests link in (testdata/test_pictures.rc),
// and what a window draws, read back as pixels.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

namespace fotoloom::testing {

// The bytes of an RCDATA resource of the test executable; empty when it
// has none of that name.
inline std::span<const std::uint8_t> resourceBytes(const wchar_t *name) {
  HMODULE module = GetModuleHandleW(nullptr);
  // RT_RCDATA, spelled out: MAKEINTRESOURCEW's LPWSTR means char16_t * in
  // namespace fotoloom once the kernel layer's header is in.
  HRSRC found = FindResourceW(
      module, name, reinterpret_cast<::LPCWSTR>(static_cast<ULONG_PTR>(10)));
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const void *bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr)
    return {};
  return {static_cast<const std::uint8_t *>(bytes),
          static_cast<std::size_t>(SizeofResource(module, found))};
}

// The colour at `at` (client coordinates) of what `window` paints of its
// client area when asked to print it.
inline COLORREF printedPixel(HWND window, POINT at) {
  RECT client{};
  GetClientRect(window, &client);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  SendMessageW(window, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(memory),
               PRF_CLIENT | PRF_ERASEBKGND);
  const COLORREF colour = GetPixel(memory, at.x, at.y);
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return colour;
}

} // namespace fotoloom::testing
