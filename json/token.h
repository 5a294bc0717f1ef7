// The helpers that turn a scanned token into a value: trimming,
// classification, the number check and conversions, and unescaping.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "json/json_kind.h"

namespace fotoloom {

// Without carriage returns, line feeds, tabs and spaces at either end.
inline std::u16string_view trimToken(std::u16string_view token) {
  // Nothing above a space is trimmed, which settles most units at once.
  const auto trimmed = [](char16_t unit) {
    return unit <= u' ' &&
           (unit == u' ' || unit == u'\n' || unit == u'\r' || unit == u'\t');
  };
  std::size_t begin = 0;
  std::size_t end = token.size();
  while (begin < end && trimmed(token[begin]))
    ++begin;
  while (end > begin && trimmed(token[end - 1]))
    --end;
  return token.substr(begin, end - begin);
}

// "null" gives Null, "true" and "false" give Bool; a token that passes the
// number check gives Real when it holds a point, an exponent letter or a
// sign after the first position, else Integer; anything else gives Raw.
JsonKind classifyToken(std::u16string_view token);

// The lenient number check: a sign, digit or point first, then digits with
// at most one point, one exponent letter and one sign; units up to 32 are
// skipped. Empty fails.
bool passesNumberCheck(std::u16string_view token);

// The value of a token that passed the number check, read as digits
// accumulated in a double, divided by the power of ten of the fraction and
// scaled by pow(10, exponent). Stops at the first unit that does not fit.
double toReal(std::u16string_view token);

// The value of an integer token; stops at the first unit that does not fit.
// Digits beyond the signed 64-bit range saturate at its ends.
std::int64_t toInteger(std::u16string_view token);

// Whether the four units at `units` are all decimal digits, and then their
// value (0 to 9999), read at once.
inline bool readFourDigits(const char16_t *units, std::uint32_t &value) {
  if constexpr (std::endian::native == std::endian::little) {
    // One 16-bit lane each, the first unit lowest.
    std::uint64_t w;
    std::memcpy(&w, units, sizeof w);
    // Every lane below 0x80, none below '0' and none above '9'.
    constexpr std::uint64_t kZeros = 0x0030003000300030;
    if ((w & 0xFF80FF80FF80FF80) != 0 ||
        ((w + 0x0046004600460046) | (w - kZeros)) & 0x0080008000800080)
      return false;
    const std::uint64_t d = w - kZeros;
    const std::uint64_t pairs = d * 10 + (d >> 16);
    value = static_cast<std::uint32_t>((pairs & 0xFFFF) * 100 +
                                       ((pairs >> 32) & 0xFFFF));
    return true;
  } else {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) {
      const unsigned digit = static_cast<unsigned>(units[k]) - u'0';
      if (digit > 9)
        return false;
      v = v * 10 + digit;
    }
    value = v;
    return true;
  }
}

// The common case of an integer token, an optional sign and 1 to 18 digits,
// read at once; false for any other token (which then takes the general
// path: classifyToken and the conversions, with the same result).
inline bool readPlainInteger(std::u16string_view token, std::int64_t &value) {
  std::size_t p = 0;
  const bool negative = !token.empty() && token[0] == u'-';
  if (!token.empty() && (token[0] == u'-' || token[0] == u'+'))
    p = 1;
  const std::size_t digits = token.size() - p;
  if (digits == 0 || digits > 18)
    return false;
  std::int64_t v = 0;
  for (std::uint32_t four = 0;
       token.size() - p >= 4 && readFourDigits(token.data() + p, four); p += 4)
    v = v * 10000 + four;
  for (; p < token.size(); ++p) {
    const unsigned digit = static_cast<unsigned>(token[p]) - u'0';
    if (digit > 9)
      return false;
    v = v * 10 + digit;
  }
  value = negative ? -v : v;
  return true;
}

// The common case of a real token, an optional sign, then digits with one
// point and no exponent, at most 19 digits in all, read at once with the
// result toReal gives; false for any other token (which then takes the
// general path).
bool readPlainReal(std::u16string_view token, double &value);

// Resolves the escapes of `text` in place and answers the new length:
// \\ \/ \" lose their backslash, \b \t \n \r \f become the control unit and,
// with `decodeUnicode`, \u and four hexadecimal digits become that code
// unit. Anything else, a \u escape cut short by the end of the text or one
// whose four units are not all hexadecimal, stays as it stands.
std::size_t unescapeText(char16_t *text, std::size_t length,
                         bool decodeUnicode);

} // namespace fotoloom
