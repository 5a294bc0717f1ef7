#include "platform/image_decode.h"

#include <png.h>

namespace platform {
namespace {

// Frees libpng's state of one read, whatever the read came to.
//
// Threads: one thread.
class PngRead {
public:
  PngRead() { image_.version = PNG_IMAGE_VERSION; }
  ~PngRead() { png_image_free(&image_); }
  PngRead(const PngRead &) = delete;
  PngRead &operator=(const PngRead &) = delete;

  png_image &image() { return image_; }

private:
  png_image image_{};
};

// Far beyond any picture the service sends (a QR code is 180 x 180), so
// that a forged header cannot ask for gigabytes.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 24;

} // namespace

std::optional<DecodedImage> decodeImage(std::span<const std::uint8_t> image) {
  if (image.empty())
    return std::nullopt;
  PngRead read;
  if (!png_image_begin_read_from_memory(&read.image(), image.data(),
                                        image.size()))
    return std::nullopt;
  png_image &header = read.image();
  if (header.width == 0 || header.height == 0 ||
      std::uint64_t{header.width} * header.height > kMaxPixels)
    return std::nullopt;
  header.format = PNG_FORMAT_BGRA;
  DecodedImage decoded;
  decoded.width = static_cast<int>(header.width);
  decoded.height = static_cast<int>(header.height);
  decoded.bgra.resize(PNG_IMAGE_SIZE(header));
  if (!png_image_finish_read(&header, nullptr, decoded.bgra.data(), 0, nullptr))
    return std::nullopt;
  return decoded;
}

} // namespace platform
