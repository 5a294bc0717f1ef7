// The window's client area as a PNG file.
#pragma once

#include <windows.h>

#include <string_view>

namespace fotoloom {

// Draws the client area of `window` (with its children) into a bitmap and
// writes it to `path` as PNG. False when the window cannot be drawn or the
// file cannot be written.
// Threads: the window's thread, with COM initialised.
bool saveWindowScreenshot(HWND window, std::wstring_view path);

} // namespace fotoloom
