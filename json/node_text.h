// NodeText: a view of a node's text, which the store keeps in one byte per
// unit when every unit is below 256 and in UTF-16 otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace fotoloom {

// Threads: a view; valid while its node keeps its text.
struct NodeText {
  const void *data = nullptr;
  std::size_t length = 0;
  // One byte per unit (every unit below 256) instead of UTF-16.
  bool narrow = false;

  bool empty() const { return length == 0; }
  const unsigned char *bytes() const {
    return static_cast<const unsigned char *>(data);
  }
  const char16_t *units() const { return static_cast<const char16_t *>(data); }
  // The unit at `i`; the terminator at `length`.
  char16_t operator[](std::size_t i) const {
    return narrow ? bytes()[i] : units()[i];
  }
  std::u16string wide() const {
    if (!narrow)
      return std::u16string(units(), length);
    std::u16string text(length, u'\0');
    for (std::size_t i = 0; i < length; ++i)
      text[i] = bytes()[i];
    return text;
  }
};

// Whether every unit of `text` is below 256.
inline bool fitsNarrow(std::u16string_view text) {
  std::size_t i = 0;
  std::uint64_t high = 0;
  for (; i + 4 <= text.size(); i += 4) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    high |= word;
  }
  for (; i < text.size(); ++i)
    high |= text[i];
  return (high & 0xFF00FF00FF00FF00ull) == 0;
}

} // namespace fotoloom
