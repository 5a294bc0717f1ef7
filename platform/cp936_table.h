// Windows' code page 936 as lookups, for the converters in text_codecs.cc.
//
// Single bytes: 0x00..0x7F are ASCII, 0x80 is U+20AC, 0xFF is U+F8F5, and
// 0x81..0xFE lead a pair. A pair is a lead byte and a trail byte
// (0x40..0x7E, 0x80..0xFE); the pairs are GBK's as Windows maps them,
// including the user-defined areas AAA1..AFFE, F8A1..FEFE and A140..A7A0,
// which are U+E000..U+E765 in that order.
//
// The tables are constant after their first use (thread-safe static
// initialisation), so every function may be called from any thread.
#pragma once

#include <cstdint>

namespace platform::cp936 {

// What Windows gives for a well-formed pair that has no character.
inline constexpr char16_t kUnmappedPair = 0x30FB;

// What a lead byte without a trail byte after it gives (our choice).
inline constexpr char16_t kLoneLead = u'?';

inline bool isLeadByte(unsigned char byte) {
  return byte >= 0x81 && byte <= 0xFE;
}

inline bool isTrailByte(unsigned char byte) {
  return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// The unit of a byte that is not a lead byte.
inline char16_t singleByte(unsigned char byte) {
  if (byte < 0x80)
    return byte;
  return byte == 0x80 ? char16_t{0x20AC} : char16_t{0xF8F5};
}

// The unit of a pair, or 0 when the pair has none.
// REQUIRES: isLeadByte(lead) and isTrailByte(trail).
char16_t pairUnit(unsigned char lead, unsigned char trail);

// The bytes of a unit: 0 when the code page has none (for every unit but
// U+0000), a value below 0x100 for one byte, else lead << 8 | trail.
std::uint16_t unitBytes(char16_t unit);

} // namespace platform::cp936
