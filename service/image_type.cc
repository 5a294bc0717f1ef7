/*
 * Recognizes pictures by a declared type or by leading bytes, using two small helpers that trim
 * blanks and compare a prefix at an offset.
 */
#include "service/image_type.h"

#include <algorithm>
#include <cstring>

namespace fotoloom {
namespace {

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool startsWith(std::span<const std::uint8_t> bytes, std::string_view prefix,
                std::size_t at = 0) {
  // The size test must come first: it keeps memcmp inside short input.
  return bytes.size() >= at + prefix.size() &&
         std::memcmp(bytes.data() + at, prefix.data(), prefix.size()) == 0;
}

} // namespace

bool isImageContentType(std::string_view contentType) {
  const std::string_view type =
      trimmed(contentType.substr(0, contentType.find(';')));
  constexpr std::string_view kImage = "image/";
  // Refuses a bare "image/" without a subtype, and ensures std::equal has enough characters to
  // read.
  if (type.size() <= kImage.size()) {
    return false;
  }
  return std::equal(
      kImage.begin(), kImage.end(), type.begin(), [](char wanted, char c) {
        return wanted ==
               (c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
      });
}

bool hasImageSignature(std::span<const std::uint8_t> head) {
  // A RIFF file holds its length in bytes 4 to 7, so "WEBP" is looked for at 8, which makes 12
  // bytes the longest need.
  return startsWith(head, "\xFF\xD8\xFF") ||
         startsWith(head, "\x89PNG\r\n\x1A\n") || startsWith(head, "GIF87a") ||
         startsWith(head, "GIF89a") ||
         (startsWith(head, "RIFF") && startsWith(head, "WEBP", 8));
}

} // namespace fotoloom
