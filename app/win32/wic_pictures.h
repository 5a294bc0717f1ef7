// Pictures through the Windows Imaging Component: image bytes (PNG, JPEG,
// GIF and whatever else the system decodes) to a bitmap the window can draw,
// and a bitmap to a PNG file.
//
// Threads: any thread that has initialised COM (ComApartment); the window
// calls these on its own thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <string_view>

#include "app/win32/gdi_handles.h"

namespace fotoloom {

// A decoded picture as a top-down 32-bit DIB section with premultiplied
// alpha, ready for AlphaBlend.
struct DecodedPicture {
  UniqueBitmap bitmap; // null when nothing could be decoded
  int width = 0;
  int height = 0;
};

// Decodes the first frame of `image` at its size multiplied by the scale
// of `dpi` (its pixels taken as 96-DPI ones, as a window at that DPI shows
// them) and scales it down, keeping its proportions, when that is larger
// than `room`. Empty or undecodable bytes, or no COM on the calling thread,
// give an empty result.
DecodedPicture decodePicture(std::span<const std::uint8_t> image, SIZE room,
                             UINT dpi = USER_DEFAULT_SCREEN_DPI);

// Writes `width` x `height` pixels of `bitmap` (a DDB or DIB of the screen's
// format) as a PNG file at `path`. False when any step fails; a failed
// write leaves no partial file behind.
bool savePng(HBITMAP bitmap, int width, int height, std::wstring_view path);

} // namespace fotoloom
