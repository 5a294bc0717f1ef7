// NodeText: a view of a node's text, which the store keeps in one byte per
// unit when every unit is below 256 and in UTF-16 otherwise.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace fotoloom {

// Number tokens of up to kPackedUnits units drawn from "0123456789.eE+-" are
// kept in the node itself, four bits a unit (0 ends them), instead of in
// storage of their own: most of a numeric document's texts are such tokens.
inline constexpr std::size_t kPackedUnits = 24;
inline constexpr char kPackedAlphabet[] = "\0"
                                          "0123456789E+e-.";

// The units of a token packed into 96 bits.
struct PackedText {
  std::uint64_t low = 0;
  std::uint32_t high = 0;
};

// Packs `text` (length units, narrow or UTF-16) when it is 1..kPackedUnits
// units of the alphabet; false otherwise.
template <typename Unit>
bool packText(const Unit *text, std::size_t length, PackedText &packed) {
  if (length == 0 || length > kPackedUnits)
    return false;
  // 0 for units outside the alphabet.
  static constexpr auto codes = [] {
    struct Codes {
      unsigned char of[128] = {};
    } table;
    for (unsigned code = 1; code < 16; ++code)
      table.of[static_cast<unsigned char>(kPackedAlphabet[code])] =
          static_cast<unsigned char>(code);
    return table;
  }();
  std::uint64_t low = 0;
  std::uint64_t high = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const auto unit = static_cast<std::uint32_t>(text[i]);
    const std::uint64_t code = unit < 128 ? codes.of[unit] : 0;
    if (code == 0)
      return false;
    if (i < 16)
      low |= code << (4 * i);
    else
      high |= code << (4 * (i - 16));
  }
  packed.low = low;
  packed.high = static_cast<std::uint32_t>(high);
  return true;
}

// Packs a token already known to be 1..kPackedUnits units of the alphabet (a
// plain number the scanner read), with the result packText gives, four units
// at a time: a unit's code is its low four bits plus one, and 5 or 7 more for
// the letters.
inline PackedText packPlainNumber(std::u16string_view token) {
  constexpr std::uint64_t kLanes = 0x0001000100010001ull;
  std::uint64_t groups[kPackedUnits / 4] = {};
  const std::size_t length = std::min(token.size(), kPackedUnits);
  for (std::size_t g = 0; 4 * g < length; ++g) {
    std::uint64_t word = 0;
    if (length - 4 * g >= 4)
      std::memcpy(&word, token.data() + 4 * g, sizeof word);
    else
      // Unit by unit: a short copy into the word would stall the load.
      for (std::size_t i = 4 * g; i < length; ++i)
        word |= std::uint64_t{token[i]} << (16 * (i - 4 * g));
    const std::uint64_t letter = (word >> 6) & kLanes;
    const std::uint64_t lower = (word >> 5) & letter;
    const std::uint64_t codes =
        (word & 0x000F000F000F000Full) + kLanes + letter * 5 + (lower << 1);
    std::uint64_t packed = (codes | (codes >> 12)) & 0x000000FF000000FFull;
    groups[g] = (packed | (packed >> 24)) & 0xFFFF;
  }
  const std::uint64_t low =
      groups[0] | groups[1] << 16 | groups[2] << 32 | groups[3] << 48;
  const std::uint64_t high = groups[4] | groups[5] << 16;
  // Units past the end were read as zeros, which code as 1: clear them.
  PackedText result;
  result.low = length >= 16 ? low : low & ((1ull << (4 * length)) - 1);
  result.high = static_cast<std::uint32_t>(
      length <= 16 ? 0 : high & ((1ull << (4 * (length - 16))) - 1));
  return result;
}

// Threads: a view; valid while its node keeps its text. An unpacked token
// lives in the view itself.
struct NodeText {
  NodeText() = default;
  NodeText(const void *data, std::size_t length, bool narrow)
      : data(data), length(length), narrow(narrow) {}
  explicit NodeText(PackedText packed) : narrow(true) {
    for (std::uint64_t word = packed.low; word != 0; word >>= 4)
      unpacked[length++] =
          static_cast<unsigned char>(kPackedAlphabet[word & 15]);
    for (std::uint32_t word = packed.high; word != 0; word >>= 4)
      unpacked[length++] =
          static_cast<unsigned char>(kPackedAlphabet[word & 15]);
    unpacked[length] = 0;
  }

  // Null for a token unpacked into the view.
  const void *data = nullptr;
  std::size_t length = 0;
  // One byte per unit (every unit below 256) instead of UTF-16.
  bool narrow = false;
  unsigned char unpacked[kPackedUnits + 1];

  bool empty() const { return length == 0; }
  const unsigned char *bytes() const {
    return data != nullptr ? static_cast<const unsigned char *>(data)
                           : unpacked;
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
