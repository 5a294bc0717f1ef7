/*
 * Checks formatted doubles against a table of texts, and powers of ten against a running product.
 */
#include "platform/number_format.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>

namespace {

TEST(NumberFormat, ThirteenSignificantDigits) {
  struct Case {
    double value;
    const char *text;
  };
  // The cases sit on both sides of each switch of form: 1234567890123 has exponent 12 and stays
  // plain, while 12345678901234 has exponent 13, turns to exponent form and loses its last digit.
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {3.0, "3"},
      {1.5, "1.5"},
      {-2.75, "-2.75"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333"},
      {2.0 / 3.0, "0.6666666666667"},
      {123456789012.5, "123456789012.5"},
      {1234567890123.0, "1234567890123"},
      {12345678901234.0, "1.234567890123e+13"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1e100, "1e+100"},
      {-1.5e-300, "-1.5e-300"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {std::bit_cast<double>(std::uint64_t{0xFFF8000000000000}), "-nan(ind)"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(platform::formatReal(c.value), c.text) << c.text;
}

TEST(NumberFormat, PowersOfTenAreExact) {
  double expected = 1;
  // Each power up to 1e22 fits a double exactly, because 5^22 is below 2^53, so the product
  // gathers no rounding error and needs no tolerance.
  for (int x = 0; x <= 22; ++x, expected *= 10)
    EXPECT_EQ(platform::power(10, x), expected) << x;
  EXPECT_EQ(platform::power(10, -1), 0.1);
}

} // namespace
