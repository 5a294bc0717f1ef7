// Decoding image bytes into pixels with the system's codecs: on Windows the
// Windows Imaging Component (PNG, JPEG, GIF, BMP...), on Linux libpng (PNG,
// the QR code's format; the window's toolkit decodes the window's own).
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
