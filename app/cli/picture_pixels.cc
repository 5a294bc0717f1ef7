/*
 * Turns an encoded picture into one dark-or-light bit per pixel, in the order of the decoded
 * pixels, which at() relies on.
 */
#include "app/cli/picture_pixels.h"
#include "platform/image_decode.h"

namespace fotoloom {

std::optional<DarkPixels>
decodeDarkPixels(std::span<const std::uint8_t> image) {
  const std::optional<platform::DecodedImage> decoded =
      platform::decodeImage(image);
  if (!decoded)
    return std::nullopt;
  DarkPixels pixels{decoded->width, decoded->height, {}};
  pixels.dark.reserve(decoded->bgra.size() / 4);
  for (std::size_t at = 0; at + 3 < decoded->bgra.size(); at += 4) {
    const unsigned blue = decoded->bgra[at];
    const unsigned green = decoded->bgra[at + 1];
    const unsigned red = decoded->bgra[at + 2];
    const unsigned alpha = decoded->bgra[at + 3];
    // Qt's grey, as the window sees it: (11 red + 16 green + 5 blue) / 32.
    const unsigned grey = (red * 11 + green * 16 + blue * 5) / 32;
    // Pure red gives 255 * 11 / 32 = 87 and is dark; black with alpha 0 stays light.
    pixels.dark.push_back(alpha >= 128 && grey < 128);
  }
  return pixels;
}

} // namespace fotoloom
