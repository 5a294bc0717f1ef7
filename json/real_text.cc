#include "json/real_text.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/number_format.h"

namespace fotoloom {
namespace {

constexpr int kPrecision = 13;

// Appends the exponent as printf does: a sign and at least two digits.
char *writeExponent(char *out, int exponent) {
  *out++ = 'e';
  *out++ = exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10)
    *out++ = '0';
  return std::to_chars(out, out + 4, magnitude).ptr;
}

} // namespace

int writeReal(double value, char *out) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= std::numeric_limits<double>::min()) ||
      magnitude > std::numeric_limits<double>::max())
    return platform::formatReal(value, out);
  // Shortest scientific form: [-]d[.ddd]e[+-]x.
  char shortest[32];
  const char *end = std::to_chars(shortest, shortest + sizeof shortest, value,
                                  std::chars_format::scientific)
                        .ptr;
  const char *p = shortest;
  const bool negative = *p == '-';
  if (negative)
    ++p;
  char digits[24];
  int count = 0;
  for (; p < end && *p != 'e'; ++p)
    if (*p != '.')
      digits[count++] = *p;
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
  // Fourteen digits may be a tie of the 13-digit rounding, which the
  // shortest digits cannot settle; longer ones never are (a 14-digit value
  // would then round-trip too, and be shorter).
  if (count == kPrecision + 1)
    return platform::formatReal(value, out);
  if (count > kPrecision) {
    const bool up = digits[kPrecision] >= '5';
    count = kPrecision;
    if (up) {
      int k = count - 1;
      while (k >= 0 && digits[k] == '9')
        digits[k--] = '0';
      if (k >= 0) {
        ++digits[k];
      } else {
        digits[0] = '1';
        ++exponent;
      }
    }
  }
  while (count > 1 && digits[count - 1] == '0')
    --count;
  char *o = out;
  if (negative)
    *o++ = '-';
  if (exponent < -4 || exponent >= kPrecision) {
    *o++ = digits[0];
    if (count > 1) {
      *o++ = '.';
      std::memcpy(o, digits + 1, static_cast<std::size_t>(count - 1));
      o += count - 1;
    }
    o = writeExponent(o, exponent);
  } else if (exponent >= 0) {
    const int whole = exponent + 1;
    for (int k = 0; k < whole; ++k)
      *o++ = k < count ? digits[k] : '0';
    if (count > whole) {
      *o++ = '.';
      std::memcpy(o, digits + whole, static_cast<std::size_t>(count - whole));
      o += count - whole;
    }
  } else {
    *o++ = '0';
    *o++ = '.';
    for (int k = 0; k < -exponent - 1; ++k)
      *o++ = '0';
    std::memcpy(o, digits, static_cast<std::size_t>(count));
    o += count;
  }
  return static_cast<int>(o - out);
}

} // namespace fotoloom
