/*
 * Holds writeReal to the exact text of platform::formatReal, first on chosen values and then on
 * 300000 generated ones. The expected text is computed on the spot, so no literal strings need
 * upkeep. Zeros, subnormals, infinities and NaN are handed on to formatReal by writeReal itself,
 * so for them the tests check only that hand-over.
 */
#include "json/real_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "platform/number_format.h"

namespace fotoloom {
namespace {

// The text has no terminator, so the returned length bounds it. writeReal runs while the arguments
// are evaluated, before the string copies the buffer.
std::string fast(double value) {
  char text[platform::kRealTextCapacity];
  return std::string(text, static_cast<std::size_t>(writeReal(value, text)));
}

TEST(RealText, MatchesThePrintfFormOnChosenValues) {
  // 9999999999999.5 is an exact tie after an odd 13th digit: it rounds up to 10^13, gains a digit
  // and prints as "1e+13". 1e-4 and 1e-5 lie on either side of the switch to exponent form.
  const double values[] = {0.0,
                           -0.0,
                           1.0,
                           -1.0,
                           1.5,
                           3.0,
                           0.1,
                           1e-4,
                           1e-5,
                           9.9999e-5,
                           1.2345678901234e-5,
                           123456789012.0,
                           1234567890123.0,
                           12345678901234.0,
                           1e13,
                           9999999999999.0,
                           9999999999999.5,
                           99999999999999.0,
                           0.30000000000000004,
                           2.0 / 3.0,
                           -65.613616999999977,
                           1e300,
                           -1e-7,
                           1234567890123.5,
                           0.5,
                           1e22,
                           1e23,
                           5e-324,
                           std::numeric_limits<double>::min(),
                           std::numeric_limits<double>::max(),
                           std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::quiet_NaN(),
                           0.333333333333333333,
                           1.00000000000005,
                           1.0000000000000500,
                           8.5e-5,
                           99.99999999999951};
  for (const double value : values)
    EXPECT_EQ(fast(value), platform::formatReal(value)) << value;
}

// Random bit patterns cover every exponent; short decimals and numbers
// near 13-digit ties are where a wrong rounding would show.
TEST(RealText, MatchesThePrintfFormOnRandomValues) {
  // The fixed seed repeats the same sequence, so a failure can be reproduced.
  std::mt19937_64 random(7);
  for (int round = 0; round < 300000; ++round) {
    double value = 0;
    switch (round % 4) {
    case 0:
      // May be a NaN or an infinity, which is fine because texts are compared, not numbers.
      value = std::bit_cast<double>(random());
      break;
    case 1: {
      const auto digits = static_cast<double>(random() % 100000000000000000ull);
      value = digits / std::pow(10.0, static_cast<double>(random() % 30));
      break;
    }
    case 2: {
      // n + 0.5 ulp of the 13th digit, and its neighbours.
      const double base =
          static_cast<double>(random() % 10000000000000ull) + 0.5;
      // The cast comes before the subtraction, which would wrap in unsigned arithmetic; exponents
      // run from -10 to 9.
      const double scale = std::pow(10.0, static_cast<int>(random() % 20) - 10);
      // Bits 3 and 4 of the round are independent of round % 4, so values just above, just below
      // and at the product all occur.
      value = std::nextafter(base * scale, (round & 8) ? 1e300 : -1e300);
      if (round & 16)
        value = base * scale;
      break;
    }
    default:
      // The signed cast brings in negative values, and the + 1 keeps the divisor from being zero.
      value = static_cast<double>(static_cast<std::int64_t>(random())) /
              static_cast<double>(random() % 1000 + 1);
      break;
    }
    // The bit pattern is printed because the default decimal output would not identify the value.
    ASSERT_EQ(fast(value), platform::formatReal(value))
        << std::bit_cast<std::uint64_t>(value);
  }
}

} // namespace
} // namespace fotoloom
