// "%.13g" through std::to_chars, which rounds correctly as the Windows C
// runtime does; only the texts of infinities and NaNs differ from glibc's.
#include "platform/number_format.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// Leaves out the terminator, so the returned length is the only mark of the end: "inf" gives 3.
int copyText(const char *text, char *out) {
  const std::size_t length = std::strlen(text);
  std::memcpy(out, text, length);
  return static_cast<int>(length);
}

int formatNonFinite(double value, char *out) {
  const bool negative = std::signbit(value);
  if (std::isinf(value))
    return copyText(negative ? "-inf" : "inf", out);
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
  // The top mantissa bit tells quiet from signalling. 0xFFF8000000000000 has the sign and this bit
  // set and payload 0, so it becomes "-nan(ind)".
  const bool quiet = (bits & 0x0008000000000000ull) != 0;
  const std::uint64_t payload = bits & 0x0007FFFFFFFFFFFFull;
  if (!quiet)
    return copyText(negative ? "-nan(snan)" : "nan(snan)", out);
  if (negative)
    return copyText(payload == 0 ? "-nan(ind)" : "-nan", out);
  return copyText("nan", out);
}

} // namespace

int formatReal(double value, char *out) {
  if (!std::isfinite(value))
    return formatNonFinite(value, out);
  // Precision 13 needs at most 20 chars, as in "-1.234567890123e-300", so the capacity of 32
  // cannot run out.
  const std::to_chars_result result = std::to_chars(
      out, out + kRealTextCapacity, value, std::chars_format::general, 13);
  return static_cast<int>(result.ptr - out);
}

std::string formatReal(double value) {
  char text[kRealTextCapacity];
  // The inner call picks the overload with a buffer; its count ends the string, since the buffer
  // holds no terminator.
  return std::string(text, static_cast<std::size_t>(formatReal(value, text)));
}

double power(double base, double exponent) { return std::pow(base, exponent); }

} // namespace platform
