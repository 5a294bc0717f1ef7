/*
 * Runs each conversion through the platform's code page calls, with UTF-16 as the middle form. The
 * two functions that return program text cut it at the first zero; toWideText instead adds a zero
 * unit of its own.
 */
#include "http/text_conversion.h"

#include <algorithm>
#include <cstring>

namespace fotoloom {
namespace {

std::string upToZero(std::string text) {
  // find gives npos, the largest size_t, when there is no zero, so min then keeps the whole text.
  text.resize(std::min(text.size(), text.find('\0')));
  return text;
}

} // namespace

std::vector<std::uint8_t> toWideText(std::string_view text, int &length,
                                     UINT codePage) {
  const std::u16string wide = platform::wideFromCodePage(text, codePage);
  if (wide.empty())
    return {};
  length = static_cast<int>(wide.size());
  // The units and a zero unit after them.
  std::vector<std::uint8_t> bytes((wide.size() + 1) * sizeof(char16_t), 0);
  std::memcpy(bytes.data(), wide.data(), wide.size() * sizeof(char16_t));
  return bytes;
}

std::string fromWideText(std::span<const std::uint8_t> wide, UINT codePage) {
  if (wide.size() < sizeof(char16_t))
    return {};
  // The division drops an odd last byte: 5 bytes give 2 units. The bytes are copied because the
  // span need not be aligned for char16_t.
  std::u16string units(wide.size() / sizeof(char16_t), u'\0');
  std::memcpy(units.data(), wide.data(), units.size() * sizeof(char16_t));
  return upToZero(platform::codePageFromWide(units, codePage));
}

std::string utf8ToLocalText(std::span<const std::uint8_t> utf8, UINT codePage) {
  const std::u16string wide = platform::wideFromCodePage(
      std::string_view(reinterpret_cast<const char *>(utf8.data()),
                       utf8.size()),
      CP_UTF8);
  return upToZero(platform::codePageFromWide(wide, codePage));
}

} // namespace fotoloom
