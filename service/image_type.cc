/*
 * Recognises pictures by their bytes and by the names and types given to them. The byte checks
 * share three small matchers that test lengths before they read, so short or empty input simply
 * does not match. hasImageEnd repeats the signature tests of imageFormatOf to choose the end check
 * that suits the format. No state is kept between calls.
 */
#include "service/image_type.h"

#include <algorithm>
#include <cstring>

namespace fotoloom {
namespace {

// Blanks here are spaces and tabs only. Text of nothing but blanks returns early, since substr
// with npos as its start would throw.
std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix,
                std::size_t at = 0) {
  return bytes.size() >= at + prefix.size() &&
         std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

bool endsWith(std::span<const std::uint8_t> bytes, std::string_view suffix) {
  return bytes.size() >= suffix.size() &&
         std::memcmp(bytes.data() + bytes.size() - suffix.size(), suffix.data(),
                     suffix.size()) == 0;
}

// The cast matters where char is signed: '\xFF' would be -1 there and never equal the byte 255.
bool holds(std::span<const std::uint8_t> bytes, std::string_view part) {
  return std::search(bytes.begin(), bytes.end(), part.begin(), part.end(),
                     [](std::uint8_t byte, char c) {
                       return byte == static_cast<std::uint8_t>(c);
                     }) != bytes.end();
}

} // namespace

bool isImageContentType(std::string_view contentType) {
  // Without a ";" find answers npos, and substr then takes the whole value.
  const std::string_view type =
      trimmed(contentType.substr(0, contentType.find(';')));
  constexpr std::string_view kImage = "image/";
  // Refuses "image/" without a subtype, and guarantees that the three-iterator std::equal below
  // does not read past the end of `type`.
  if (type.size() <= kImage.size()) {
    return false;
  }
  return std::equal(
      kImage.begin(), kImage.end(), type.begin(), [](char wanted, char c) {
        return wanted ==
               (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      });
}

ImageFormat imageFormatOf(std::span<const std::uint8_t> head) {
  if (startsWith(head, "\xFF\xD8\xFF")) {
    return ImageFormat::jpeg;
  }
  if (startsWith(head, "\x89PNG\r\n\x1A\n")) {
    return ImageFormat::png;
  }
  if (startsWith(head, "GIF87a") || startsWith(head, "GIF89a")) {
    return ImageFormat::gif;
  }
  // RIFF is a container that WAV and AVI files use as well, so the form type at offset 8 has to
  // match too.
  if (startsWith(head, "RIFF") && startsWith(head, "WEBP", 8)) {
    return ImageFormat::webp;
  }
  return ImageFormat::none;
}

bool hasImageSignature(std::span<const std::uint8_t> head) {
  return imageFormatOf(head) != ImageFormat::none;
}

std::u16string_view imageExtension(ImageFormat format) {
  switch (format) {
  case ImageFormat::jpeg:
    return u".jpg";
  case ImageFormat::png:
    return u".png";
  case ImageFormat::gif:
    return u".gif";
  case ImageFormat::webp:
    return u".webp";
  case ImageFormat::none:
    break;
  }
  return {};
}

bool hasImageExtension(std::u16string_view name) {
  const auto dot = name.rfind(u'.');
  if (dot == std::u16string_view::npos) {
    return false;
  }
  // Taken from the last dot, so "a.jpg.exe" is judged by ".exe".
  const std::u16string_view extension = name.substr(dot);
  for (const std::u16string_view known :
       {u".jpg", u".jpeg", u".png", u".gif", u".webp"}) {
    // The four-iterator form also compares lengths: ".jp" and ".jpgx" both fail against ".jpg".
    if (std::equal(extension.begin(), extension.end(), known.begin(),
                   known.end(), [](char16_t c, char16_t wanted) {
                     return wanted == (c >= u'A' && c <= u'Z'
                                           ? static_cast<char16_t>(c + 0x20)
                                           : c);
                   })) {
      return true;
    }
  }
  return false;
}

bool hasImageEnd(std::span<const std::uint8_t> head,
                 std::span<const std::uint8_t> tail, std::uint64_t length) {
  if (tail.size() > kImageTailBytes) {
    tail = tail.last(kImageTailBytes);
  }
  // A JPEG's entropy-coded data stuffs every FF byte, and a PNG's end is an
  // 8-byte type and checksum: neither turns up by chance in a cut body.
  if (startsWith(head, "\xFF\xD8\xFF")) {
    return holds(tail, "\xFF\xD9");
  }
  if (startsWith(head, "\x89PNG\r\n\x1A\n")) {
    // IEND carries no data, so its checksum is the same in every PNG and can be matched as a
    // constant.
    return holds(tail, std::string_view("IEND\xAE\x42\x60\x82", 8));
  }
  if (startsWith(head, "GIF87a") || startsWith(head, "GIF89a")) {
    // The explicit length is needed: built from the bare literal, the view would stop at the
    // leading NUL and be empty, and an empty suffix matches any tail.
    return endsWith(tail, std::string_view("\0\x3B", 2));
  }
  if (startsWith(head, "RIFF") && startsWith(head, "WEBP", 8)) {
    // The size is little-endian and leaves out the tag and itself, 8 bytes together: a body of
    // 1,000 bytes stores 992. Widening each byte before its shift keeps the top one out of an
    // int's sign bit, and 64 bits keep the + 8 from wrapping. The match at offset 8 has already
    // shown that head[4] to head[7] exist.
    const std::uint64_t riff =
        std::uint64_t{head[4]} | std::uint64_t{head[5]} << 8 |
        std::uint64_t{head[6]} << 16 | std::uint64_t{head[7]} << 24;
    return riff + 8 == length;
  }
  return true;
}

} // namespace fotoloom
