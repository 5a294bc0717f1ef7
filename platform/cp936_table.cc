/*
 * Maps code page 936 byte pairs to UTF-16 units and back. The forward lookup indexes the included
 * table, which has a row of 190 trail positions for each lead byte. The reverse table is built
 * from it on first use and then kept.
 */
#include "platform/cp936_table.h"

#include <array>
#include <memory>

#include "platform/cp936_double_byte.inc"

namespace platform::cp936 {
namespace {

constexpr int kTrailCount = 190;

// Closes the gap at 0x7F: 0x7E gives 62, 0x80 gives 63 and 0xFE gives 189.
int trailIndex(unsigned char trail) {
  return trail < 0x80 ? trail - 0x40 : trail - 0x41;
}

using ReverseTable = std::array<std::uint16_t, 0x10000>;

std::unique_ptr<ReverseTable> buildReverse() {
  auto table = std::make_unique<ReverseTable>();
  table->fill(0);
  for (unsigned byte = 0; byte <= 0xFF; ++byte)
    if (!isLeadByte(static_cast<unsigned char>(byte)))
      (*table)[singleByte(static_cast<unsigned char>(byte))] =
          static_cast<std::uint16_t>(byte);
  for (unsigned lead = 0x81; lead <= 0xFE; ++lead)
    for (int i = 0; i < kTrailCount; ++i) {
      char16_t unit = kCp936DoubleByte[(lead - 0x81) * kTrailCount + i];
      unsigned trail = i < 63 ? 0x40 + i : 0x41 + i;
      // Zero marks a pair without a character; storing it would overwrite the entry of U+0000.
      if (unit != 0)
        (*table)[unit] = static_cast<std::uint16_t>(lead << 8 | trail);
    }
  return table;
}

} // namespace

char16_t pairUnit(unsigned char lead, unsigned char trail) {
  return kCp936DoubleByte[(lead - 0x81) * kTrailCount + trailIndex(trail)];
}

std::uint16_t unitBytes(char16_t unit) {
  static const std::unique_ptr<ReverseTable> table = buildReverse();
  return (*table)[unit];
}

} // namespace platform::cp936
