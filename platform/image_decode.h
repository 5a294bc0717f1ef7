// Decoding image bytes (PNG, JPEG, GIF, BMP...) into pixels with the
// system's codecs: the Windows Imaging Component. Windows only; on Linux
// the window's toolkit decodes.
//
// Any thread may call decodeImage.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace platform {

// Row by row, four bytes a pixel: blue, green, red, alpha (not
// premultiplied).
struct DecodedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bgra;
};

// The first frame of `image`; nothing for empty or undecodable bytes.
std::optional<DecodedImage> decodeImage(std::span<const std::uint8_t> image);

} // namespace platform
