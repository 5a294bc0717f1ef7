/*
 * Pins the token helpers down from two sides. Tables of chosen tokens state the expected kind,
 * value or text outright, while seeded random tokens compare the quick readers with slower ones.
 * The integer reader is held against toInteger and classifyToken, and both real conversions
 * against describedReal, a plain reference written here. A quick reader may refuse a token, so its
 * value is looked at only after it returns true. Refusals are checked separately, because a reader
 * that refused everything would otherwise pass.
 */
#include "json/token.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "platform/number_format.h"

namespace fotoloom {
namespace {

// Each unit is cut to one char, which is enough for failure messages; 0x3930, for instance, prints
// as "0".
std::string narrow(std::u16string_view text) {
  return std::string(text.begin(), text.end());
}

TEST(Token, Classification) {
  struct Case {
    std::u16string token;
    JsonKind kind;
  };
  // A lone "-" is Integer because the number check asks for no digit, and "1 2" because the blank
  // is skipped. The sign inside "1-2" makes it Real, while the second sign in "1+2-3" fails the
  // check and leaves Raw.
  const Case cases[] = {
      {u"null", JsonKind::Null},
      {u"true", JsonKind::Bool},
      {u"false", JsonKind::Bool},
      {u"True", JsonKind::Raw},
      {u"nul", JsonKind::Raw},
      {u"tru", JsonKind::Raw},
      {u"12", JsonKind::Integer},
      {u"-3", JsonKind::Integer},
      {u"+4", JsonKind::Integer},
      {u"-", JsonKind::Integer},
      {u"1 2", JsonKind::Integer},
      {u"1.5", JsonKind::Real},
      {u".5", JsonKind::Real},
      {u"5.", JsonKind::Real},
      {u"1e5", JsonKind::Real},
      {u"1E-5", JsonKind::Real},
      {u"1-2", JsonKind::Real},
      {u"0x1F", JsonKind::Raw},
      {u"1.2.3", JsonKind::Raw},
      {u"1e2e3", JsonKind::Raw},
      {u"1+2-3", JsonKind::Raw},
      {u"NaN", JsonKind::Raw},
      {u"e5", JsonKind::Raw},
      {u"", JsonKind::Raw},
      {u"12345678901234567890123", JsonKind::Integer},
  };
  for (const Case &c : cases)
    EXPECT_EQ(classifyToken(c.token), c.kind) << narrow(c.token);
}

TEST(Token, IntegerConversion) {
  struct Case {
    std::u16string token;
    std::int64_t value;
  };
  // Low units are skipped in front of the digits but end the number after them, so "\x01 17" gives
  // 17 and "1 2" gives 1. The last two rows lie outside the 64-bit range and must saturate rather
  // than wrap.
  const Case cases[] = {
      {u"0", 0},
      {u"007", 7},
      {u"-42", -42},
      {u"+5", 5},
      {u"\x01 17", 17},
      {u"1 2", 1},
      {u"-", 0},
      {u"", 0},
      {u"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {u"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {u"12345678901234567890", std::numeric_limits<std::int64_t>::max()},
      {u"-99999999999999999999", std::numeric_limits<std::int64_t>::min()},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(toInteger(c.token), c.value) << narrow(c.token);
    std::int64_t quick = 0;
    // The quick reader refuses several of these rows, such as "1 2" and the 19-digit ones; where
    // it does accept, it must give the same value.
    if (readPlainInteger(c.token, quick)) {
      EXPECT_EQ(quick, c.value) << narrow(c.token);
    }
  }
  std::int64_t value = 0;
  // This value would fit in 64 bits, but the reader stops at 18 digits, a length that cannot
  // overflow its sum. The sign is not counted, so the 18-digit negative below is accepted.
  EXPECT_FALSE(readPlainInteger(u"1234567890123456789", value));
  EXPECT_FALSE(readPlainInteger(u"1.0", value));
  EXPECT_TRUE(readPlainInteger(u"-123456789012345678", value));
  EXPECT_EQ(value, -123456789012345678);
}

// The quick integer reader takes digits in groups: any unit that is not a
// digit, in any place, must still turn it down.
TEST(Token, PlainIntegerReaderMatchesTheGeneralPath) {
  // "/" and ":" sit just outside the digits. 0x130 and 0x3930 have the low byte of "0", so a check
  // of low bytes alone would let them in. 0xB9 is "9" with bit 7 set, and 0 makes the subtraction
  // of "0" borrow.
  const char16_t strangers[] = {u'/',   u':',   u' ', u'.', u'e', u'-', 0x130,
                                0x3930, 0xFF10, 0xB9, 0xBA, 0x80, 0};
  std::mt19937_64 random(17);
  for (int round = 0; round < 100000; ++round) {
    std::u16string token;
    if (random() % 3 == 0)
      token += random() % 2 ? u'-' : u'+';
    // Between 1 and 18 digits keeps length from ever being the reason for a refusal.
    const int digits = 1 + static_cast<int>(random() % 18);
    for (int k = 0; k < digits; ++k)
      token += static_cast<char16_t>(u'0' + random() % 10);
    const bool spoiled = random() % 2 == 0;
    // The overwritten unit may be the sign, and the stranger may be "-", so a spoiled token can
    // still be valid: "57" may become "-7". That is why acceptance is never held against a spoiled
    // token.
    if (spoiled)
      token[random() % token.size()] =
          strangers[random() % std::size(strangers)];
    std::int64_t value = -1;
    if (readPlainInteger(token, value)) {
      EXPECT_EQ(value, toInteger(token)) << narrow(token);
      EXPECT_EQ(classifyToken(token), JsonKind::Integer) << narrow(token);
    } else {
      // Only a unit other than a digit (or a lone sign) turns it down.
      EXPECT_TRUE(spoiled) << narrow(token);
    }
  }
}

// The real conversion exactly as described, one double operation per digit.
double describedReal(std::u16string_view token) {
  std::size_t p = 0;
  while (p < token.size() && token[p] <= 32)
    ++p;
  const bool negative = p < token.size() && token[p] == u'-';
  if (p < token.size() && (token[p] == u'+' || token[p] == u'-'))
    ++p;
  // Integer and fraction digits share one sum, which rounds at each step once it passes 2^53.
  // "1.50" gives m = 150 and s = 100, hence 1.5.
  double m = 0;
  for (; p < token.size() && token[p] >= u'0' && token[p] <= u'9'; ++p)
    m = m * 10 + (token[p] - u'0');
  double s = 1;
  if (p < token.size() && token[p] == u'.') {
    for (++p; p < token.size() && token[p] >= u'0' && token[p] <= u'9'; ++p) {
      s *= 10;
      m = m * 10 + (token[p] - u'0');
    }
  }
  // The sign goes on before the division, so "-0.0" yields negative zero. Dividing once, after all
  // the digits, fixes where rounding happens.
  double r = (negative ? -m : m) / s;
  if (p < token.size() && (token[p] == u'e' || token[p] == u'E')) {
    ++p;
    const bool negativeExponent = p < token.size() && token[p] == u'-';
    if (p < token.size() && (token[p] == u'+' || token[p] == u'-'))
      ++p;
    double x = 0;
    for (; p < token.size() && token[p] >= u'0' && token[p] <= u'9'; ++p)
      x = x * 10 + (token[p] - u'0');
    // A negative exponent divides by the positive power, since multiplying by a rounded 10^-x
    // could change the last bit. "123.456e-2" is 123456 / 1000, then divided by 10^2.
    r = negativeExponent ? r / platform::power(10, x)
                         : r * platform::power(10, x);
  }
  return r;
}

// Comparing bits tells 0.0 from -0.0, which == would not. NaN is handled apart because its bits
// may differ between two equally valid results.
void expectSameDouble(double actual, double expected, const std::string &what) {
  if (std::isnan(expected))
    EXPECT_TRUE(std::isnan(actual)) << what;
  else
    EXPECT_EQ(std::bit_cast<std::uint64_t>(actual),
              std::bit_cast<std::uint64_t>(expected))
        << what << ": " << actual << " vs " << expected;
}

TEST(Token, RealConversionMatchesTheDigitByDigitRule) {
  const std::u16string fixed[] = {
      u"1.50",
      u"-2.7",
      u".5",
      u"5.",
      u"1e5",
      u"1E-5",
      u"-0.0",
      u"1 2",
      u"1e400",
      u"1e-400",
      u"0.1",
      u"123.456e-2",
      u"1-2",
      u"+.25e+2",
      u"-65.613616999999977",
      u"9007199254740993", // 2^53 + 1: the double chain rounds
      u"123456789012345678901234567890.5",
      u"0.00000000000000000000000000000000000000000000000001",
  };
  for (const std::u16string &token : fixed)
    expectSameDouble(toReal(token), describedReal(token), narrow(token));

  std::mt19937_64 random(11);
  for (int round = 0; round < 20000; ++round) {
    std::u16string token;
    if (random() % 4 == 0)
      token += u'-';
    // Both digit counts may be zero, so a bare "." or "-." also occurs; the reference reads those
    // as zero with the sign kept.
    const int integerDigits = static_cast<int>(random() % 22);
    for (int k = 0; k < integerDigits; ++k)
      token += static_cast<char16_t>(u'0' + random() % 10);
    token += u'.';
    const int fractionDigits = static_cast<int>(random() % 25);
    for (int k = 0; k < fractionDigits; ++k)
      token += static_cast<char16_t>(u'0' + random() % 10);
    if (random() % 3 == 0) {
      token += random() % 2 ? u"e-" : u"e";
      token += std::to_string(random() % 330).c_str()[0];
    }
    expectSameDouble(toReal(token), describedReal(token), narrow(token));
  }
}

// The one-pass reader of plain reals must agree bit for bit with the
// digit-by-digit rule wherever it answers, and answer on the common shapes.
TEST(Token, PlainRealReaderMatchesTheDigitByDigitRule) {
  struct Case {
    std::u16string token;
    bool plain;
  };
  // Leading zeros count towards the 19 digits. "12" has no point and "." has no digit, so both
  // must be refused.
  const Case cases[] = {
      {u"1.50", true},
      {u"-2.7", true},
      {u"+.25", true},
      {u"5.", true},
      {u".5", true},
      {u"-0.0", true},
      {u"-65.613616999999977", true},
      {u"9007199254740993.0", true},      // 2^53 + 1: the chain rounds
      {u"9007199254740992.5", true},      // leaves the integers last
      {u"9999999999999999999.", true},    // 19 digits, four chained
      {u".0000000000000000001", true},    // 19 digits, all after the point
      {u"0.0000000000000000001", false},  // 20 digits
      {u"12345678901234567890.5", false}, // 21 digits
      {u"1e5", false},
      {u"1.5e5", false},
      {u"1.2.3", false},
      {u"1 .5", false},
      {u"12", false},
      {u".", false},
      {u"-.", false},
      {u"", false},
      {u"--1.5", false},
      {u"1-2", false},
  };
  for (const Case &c : cases) {
    double value = 0;
    const bool plain = readPlainReal(c.token, value);
    EXPECT_EQ(plain, c.plain) << narrow(c.token);
    if (plain) {
      // Taking the shortcut must not change the kind the general path would report.
      EXPECT_EQ(classifyToken(c.token), JsonKind::Real) << narrow(c.token);
      expectSameDouble(value, describedReal(c.token), narrow(c.token));
    }
  }

  std::mt19937_64 random(29);
  int plainCount = 0;
  for (int round = 0; round < 200000; ++round) {
    std::u16string token;
    if (random() % 3 == 0)
      token += random() % 2 ? u'-' : u'+';
    const int digits = 1 + static_cast<int>(random() % 19);
    // The point may fall before, between or after the digits: with three digits, 0 gives ".123"
    // and 3 gives "123.", the latter added after the loop.
    const int point = static_cast<int>(random() % (digits + 1));
    for (int k = 0; k < digits; ++k) {
      if (k == point)
        token += u'.';
      // Runs of nines and zeros reach the rounding edges more often.
      const auto pick = random() % 12;
      // Nine and zero each come up for 2 of the 12 picks, the other digits for one.
      token += static_cast<char16_t>(pick < 10    ? u'0' + pick
                                     : pick == 10 ? u'9'
                                                  : u'0');
    }
    if (point == digits)
      token += u'.';
    double value = 0;
    if (readPlainReal(token, value)) {
      ++plainCount;
      expectSameDouble(value, describedReal(token), narrow(token));
    }
    expectSameDouble(toReal(token), describedReal(token), narrow(token));
  }
  // Every shape drawn is plain.
  EXPECT_EQ(plainCount, 200000);
}

TEST(Token, TrimRemovesOnlyBlanksAtTheEnds) {
  EXPECT_EQ(trimToken(u" \t\r\na b\n"), u"a b");
  // A vertical tab is below a space in value yet is not one of the four trimmed units.
  EXPECT_EQ(trimToken(u"\va\v"), u"\va\v");
  EXPECT_EQ(trimToken(u"   "), u"");
  EXPECT_EQ(trimToken(u""), u"");
}

TEST(Token, Unescape) {
  struct Case {
    std::u16string text;
    bool decode;
    std::u16string result;
  };
  // A resolved backslash is not read again: the escaped backslash before "n" or "u0041" leaves
  // plain text, not a line feed or "A".
  const Case cases[] = {
      {u"plain", false, u"plain"},
      {u"a\\\\n", false, u"a\\n"},
      {u"\\/\\\"", false, u"/\""},
      {u"\\b\\t\\n\\r\\f", false, u"\b\t\n\r\f"},
      {u"\\'\\x", false, u"\\'\\x"},
      {u"end\\", false, u"end\\"},
      {u"\\u4e2d", false, u"\\u4e2d"},
      {u"\\u4e2d", true, u"\u4e2d"},
      {u"\\u4E2d!", true, u"\u4e2d!"},
      {u"\\u4e2", true, u"\\u4e2"},
      {u"\\u12g4", true, u"\\u12g4"},
      {u"\\\\u0041", true, u"\\u0041"},
  };
  for (const Case &c : cases) {
    std::u16string text = c.text;
    // Unescaping works in the buffer itself and never lengthens it, so the resize only cuts off
    // the leftover tail.
    text.resize(unescapeText(text.data(), text.size(), c.decode));
    EXPECT_EQ(text, c.result) << narrow(c.text);
  }
}

} // namespace
} // namespace fotoloom
