#include "json/real_text.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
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

// Writes the digits (no trailing zero but the first) of a value with that
// decimal exponent as "%g" does.
int layOut(const char *digits, int count, int exponent, bool negative,
           char *out) {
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

// 10^k for the scales writeInRange needs (0..19, all below 2^64), so that a
// scaling is one multiplication.
constexpr auto kPowersOfTen = [] {
  std::array<std::uint64_t, 20> powers{};
  std::uint64_t power = 1;
  for (std::uint64_t &p : powers) {
    p = power;
    power *= 10;
  }
  return powers;
}();
std::uint64_t powerOfTen(int k) {
  return kPowersOfTen[static_cast<std::size_t>(k)];
}

// The 13 significant digits of a positive normal `value` whose decimal
// exponent is `exponent` (10^exponent <= value < 10^(exponent + 1)), rounded
// as printf rounds the exact value: to nearest, ties to even. Worked out in
// 128-bit integers; tooSmall / tooBig when the exponent was a guess that
// is off by one.
enum class Digits { ok, tooSmall, tooBig };
Digits roundedDigits(std::uint64_t mantissa, int binaryExponent, int exponent,
                     std::uint64_t &digits) {
  constexpr std::uint64_t kLow = 1000000000000ull; // 10^12
  using Wide = unsigned __int128;
  const int scale = kPrecision - 1 - exponent;
  Wide quotient = 0;
  Wide remainder = 0;
  Wide divisor = 0;
  if (scale >= 0) {
    // value * 10^scale = mantissa * 10^scale / 2^-binaryExponent.
    const Wide numerator = Wide{mantissa} * powerOfTen(scale);
    const int shift = -binaryExponent;
    quotient = numerator >> shift;
    remainder = numerator & ((Wide{1} << shift) - 1);
    divisor = Wide{1} << shift;
  } else {
    divisor = (Wide{1} << -binaryExponent) * powerOfTen(-scale);
    quotient = mantissa / divisor;
    remainder = mantissa % divisor;
  }
  if (quotient < kLow)
    return Digits::tooSmall;
  if (quotient >= kLow * 10)
    return Digits::tooBig;
  digits = static_cast<std::uint64_t>(quotient);
  const Wide twice = remainder * 2;
  if (twice > divisor || (twice == divisor && (digits & 1) != 0))
    ++digits;
  return Digits::ok;
}

// "%.13g" of a positive normal value from 10^-5 up to 10^15 (where the
// arithmetic above stays within 128 bits), or 0 for any other value.
int writeInRange(double magnitude, bool negative, char *out) {
  if (!(magnitude >= 1e-5 && magnitude < 1e15))
    return 0;
  const auto bits = std::bit_cast<std::uint64_t>(magnitude);
  const std::uint64_t mantissa =
      (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int binaryExponent = static_cast<int>(bits >> 52) - 1075;
  // floor(log10(2^(binaryExponent + 52))) or one less than the exponent.
  int exponent = ((binaryExponent + 52) * 78913) >> 18;
  std::uint64_t digits = 0;
  for (;;) {
    const Digits got =
        roundedDigits(mantissa, binaryExponent, exponent, digits);
    if (got == Digits::ok)
      break;
    exponent += got == Digits::tooBig ? 1 : -1;
  }
  if (digits == 10000000000000ull) {
    digits /= 10;
    ++exponent;
  }
  // Two halves of 32 bits each, which divide by ten at less cost.
  char text[kPrecision];
  auto high = static_cast<std::uint32_t>(digits / 10000000);
  auto low = static_cast<std::uint32_t>(digits % 10000000);
  for (int k = kPrecision - 1; k >= kPrecision - 7; --k) {
    text[k] = static_cast<char>('0' + low % 10);
    low /= 10;
  }
  for (int k = kPrecision - 8; k >= 0; --k) {
    text[k] = static_cast<char>('0' + high % 10);
    high /= 10;
  }
  int count = kPrecision;
  while (count > 1 && text[count - 1] == '0')
    --count;
  return layOut(text, count, exponent, negative, out);
}

} // namespace

int writeReal(double value, char *out) {
  const double magnitude = std::fabs(value);
  if (const int length = writeInRange(magnitude, std::signbit(value), out))
    return length;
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
  return layOut(digits, count, exponent, negative, out);
}

} // namespace fotoloom
