/*
 * Turns encoded image bytes into dark flags stored row by row, pixel (x, y) at y * width + x, or
 * nothing when they are empty or undecodable.
 */
#include "app/qt/picture_pixels.h"

#include <QColor>
#include <QImage>

namespace fotoloom {

std::optional<DarkPixels>
decodeDarkPixels(std::span<const std::uint8_t> image) {
  if (image.empty())
    return std::nullopt;
  const QImage decoded =
      QImage::fromData(image.data(), static_cast<int>(image.size()))
          .convertToFormat(QImage::Format_ARGB32);
  if (decoded.isNull())
    return std::nullopt;
  DarkPixels pixels{decoded.width(), decoded.height(), {}};
  pixels.dark.reserve(static_cast<std::size_t>(pixels.width) *
                      static_cast<std::size_t>(pixels.height));
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      const QRgb rgb = decoded.pixel(x, y);
      // Mostly transparent pixels count as light: black gives false at alpha 127, true at 128.
      pixels.dark.push_back(qAlpha(rgb) >= 128 && qGray(rgb) < 128);
    }
  }
  return pixels;
}

} // namespace fotoloom
