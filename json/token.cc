#include "json/token.h"

#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "platform/number_format.h"
#include "platform/wide_text.h"

namespace fotoloom {
namespace {

bool isDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// Skips units up to 32 from `p`, never past the end.
std::size_t skipBlanks(std::u16string_view token, std::size_t p) {
  while (p < token.size() && token[p] <= 32)
    ++p;
  return p;
}

enum class NumberShape { none, integer, real };

// The number check and the integer/real decision in one pass.
NumberShape numberShape(std::u16string_view token) {
  if (token.empty())
    return NumberShape::none;
  int points = 0;
  int exponents = 0;
  int signs = 0;
  for (std::size_t p = 0; p < token.size(); ++p) {
    const char16_t unit = token[p];
    if (unit <= 32 || isDigit(unit))
      continue;
    if (p == 0) {
      if (unit == u'+' || unit == u'-')
        continue;
      if (unit == u'.') {
        ++points;
        continue;
      }
      return NumberShape::none;
    }
    int *counter = nullptr;
    if (unit == u'.')
      counter = &points;
    else if (unit == u'e' || unit == u'E')
      counter = &exponents;
    else if (unit == u'+' || unit == u'-')
      counter = &signs;
    if (counter == nullptr || ++*counter > 1)
      return NumberShape::none;
  }
  return points + exponents + signs > 0 ? NumberShape::real
                                        : NumberShape::integer;
}

// 10^k as the repeated multiplication s = s * 10 gives it, rounding
// included, for k up to 400 (beyond, the product is infinite).
constexpr std::size_t kPowersOfTen = 401;
const double *repeatedPowersOfTen() {
  static const auto table = [] {
    std::array<double, kPowersOfTen> powers{};
    double s = 1;
    for (double &power : powers) {
      power = s;
      s *= 10;
    }
    return powers;
  }();
  return table.data();
}

// Accumulates m = m * 10 + digit as a double would, exactly: in integers
// while the value stays below 2^53 (where every step of the double chain is
// exact), in doubles from the first step that might round.
class DigitAccumulator {
public:
  void add(unsigned digit) {
    if (exact_) {
      if (integer_ <= kSurelyExact || integer_ <= (kExactLimit - digit) / 10) {
        integer_ = integer_ * 10 + digit;
        return;
      }
      real_ = static_cast<double>(integer_);
      exact_ = false;
    }
    real_ = real_ * 10 + digit;
  }
  double value() const {
    return exact_ ? static_cast<double>(integer_) : real_;
  }

private:
  static constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
  // Below this any digit keeps integer * 10 + digit within the limit.
  static constexpr std::uint64_t kSurelyExact = (kExactLimit - 9) / 10;
  std::uint64_t integer_ = 0;
  double real_ = 0;
  bool exact_ = true;
};

// 10^0 .. 10^22: exact doubles, so equal to the repeated products above.
constexpr std::size_t kExactPowers = 23;
constexpr double kExactPowersOfTen[kExactPowers] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
// The double that m = m * 10 + digit gives over the decimal digits of
// `digits` (as DigitAccumulator does): exact up to 2^53; past it, the
// longest prefix that is exact and then the rounding chain over the
// remaining (at most four) digits. Only divisions by the constant 10, which
// compile to multiplications.
double chainedDigits(std::uint64_t digits) {
  constexpr std::uint64_t kExactLimit = std::uint64_t{1} << 53;
  if (digits <= kExactLimit)
    return static_cast<double>(digits);
  unsigned rest[4];
  unsigned count = 0;
  std::uint64_t prefix = digits;
  while (prefix > kExactLimit) {
    rest[count++] = static_cast<unsigned>(prefix % 10);
    prefix /= 10;
  }
  double real = static_cast<double>(prefix);
  while (count > 0)
    real = real * 10 + rest[--count];
  return real;
}

// Appends the digits of units[0, count) to `digits`, four at a time where it
// can; false at any other unit.
bool appendDigits(const char16_t *units, std::size_t count,
                  std::uint64_t &digits) {
  std::size_t i = 0;
  for (std::uint32_t four = 0;
       count - i >= 4 && readFourDigits(units + i, four); i += 4)
    digits = digits * 10000 + four;
  for (; i < count; ++i) {
    const unsigned digit = static_cast<unsigned>(units[i]) - u'0';
    if (digit > 9)
      return false;
    digits = digits * 10 + digit;
  }
  return true;
}

} // namespace

bool readPlainReal(std::u16string_view token, double &value) {
  const std::size_t size = token.size();
  std::size_t p = 0;
  const bool negative = size != 0 && token[0] == u'-';
  if (size != 0 && (token[0] == u'-' || token[0] == u'+'))
    p = 1;
  if (size - p < 2 || size - p > 20)
    return false;
  // The point first, then the digits on either side of it: at most 19, so
  // they fit an integer whole.
  const char16_t *units = token.data() + p;
  const std::size_t count = size - p;
  std::size_t point = 0;
  while (point < count && units[point] != u'.')
    ++point;
  std::uint64_t digits = 0;
  if (point == count || !appendDigits(units, point, digits) ||
      !appendDigits(units + point + 1, count - point - 1, digits))
    return false;
  // A point and at least one digit (count >= 2 with one point); at most
  // 19 digits, so the power of ten of the fraction is exact.
  const std::size_t fractionDigits = count - point - 1;
  const double m = chainedDigits(digits);
  value = (negative ? -m : m) / kExactPowersOfTen[fractionDigits];
  return true;
}

bool passesNumberCheck(std::u16string_view token) {
  return numberShape(token) != NumberShape::none;
}

JsonKind classifyToken(std::u16string_view token) {
  if (!token.empty()) {
    switch (token[0]) {
    case u'n':
      return token == u"null" ? JsonKind::Null : JsonKind::Raw;
    case u't':
      return token == u"true" ? JsonKind::Bool : JsonKind::Raw;
    case u'f':
      return token == u"false" ? JsonKind::Bool : JsonKind::Raw;
    default:
      break;
    }
  }
  switch (numberShape(token)) {
  case NumberShape::integer:
    return JsonKind::Integer;
  case NumberShape::real:
    return JsonKind::Real;
  default:
    return JsonKind::Raw;
  }
}

double toReal(std::u16string_view token) {
  if (double value; readPlainReal(token, value))
    return value;
  std::size_t p = skipBlanks(token, 0);
  const bool negative = p < token.size() && token[p] == u'-';
  if (p < token.size() && (token[p] == u'+' || token[p] == u'-'))
    ++p;
  DigitAccumulator m;
  for (; p < token.size() && isDigit(token[p]); ++p)
    m.add(token[p] - u'0');
  std::size_t fractionDigits = 0;
  if (p < token.size() && token[p] == u'.') {
    for (++p; p < token.size() && isDigit(token[p]); ++p) {
      ++fractionDigits;
      m.add(token[p] - u'0');
    }
  }
  const double s = fractionDigits < kPowersOfTen
                       ? repeatedPowersOfTen()[fractionDigits]
                       : std::numeric_limits<double>::infinity();
  double r = (negative ? -m.value() : m.value()) / s;
  if (p < token.size() && (token[p] == u'e' || token[p] == u'E')) {
    ++p;
    const bool negativeExponent = p < token.size() && token[p] == u'-';
    if (p < token.size() && (token[p] == u'+' || token[p] == u'-'))
      ++p;
    double x = 0;
    for (; p < token.size() && isDigit(token[p]); ++p)
      x = x * 10 + (token[p] - u'0');
    const double scale = platform::power(10, x);
    r = negativeExponent ? r / scale : r * scale;
  }
  return r;
}

std::int64_t toInteger(std::u16string_view token) {
  std::size_t p = skipBlanks(token, 0);
  const bool negative = p < token.size() && token[p] == u'-';
  if (p < token.size() && (token[p] == u'+' || token[p] == u'-'))
    ++p;
  // The magnitude, kept within what the sign allows.
  const std::uint64_t limit =
      negative ? std::uint64_t{1} << 63
               : static_cast<std::uint64_t>(
                     std::numeric_limits<std::int64_t>::max());
  std::uint64_t v = 0;
  for (; p < token.size() && isDigit(token[p]); ++p) {
    const std::uint64_t digit = token[p] - u'0';
    v = v > (limit - digit) / 10 ? limit : v * 10 + digit;
  }
  return negative ? static_cast<std::int64_t>(0 - v)
                  : static_cast<std::int64_t>(v);
}

namespace {

// Hexadecimal digit values of the units below 128, -1 for the others.
constexpr std::array<std::int8_t, 128> makeHexDigits() {
  std::array<std::int8_t, 128> digits{};
  for (std::int8_t &digit : digits)
    digit = -1;
  for (int d = 0; d < 10; ++d)
    digits[static_cast<std::size_t>('0' + d)] = static_cast<std::int8_t>(d);
  for (int d = 0; d < 6; ++d) {
    digits[static_cast<std::size_t>('a' + d)] =
        static_cast<std::int8_t>(10 + d);
    digits[static_cast<std::size_t>('A' + d)] =
        static_cast<std::int8_t>(10 + d);
  }
  return digits;
}
constexpr std::array<std::int8_t, 128> kHexDigits = makeHexDigits();

// The code unit of the four hexadecimal digits at `units`, or -1 when any
// of them is not one.
int hexUnit(const char16_t *units) {
  int value = 0;
  int invalid = 0;
  for (int k = 0; k < 4; ++k) {
    const char16_t unit = units[k];
    const int digit = unit < 128 ? kHexDigits[unit] : -1;
    invalid |= digit;
    value = value * 16 + digit;
  }
  return invalid < 0 ? -1 : value;
}

// The first backslash at or after `from`, or `length`.
std::size_t nextBackslash(const char16_t *text, std::size_t from,
                          std::size_t length) {
  const void *found =
      std::char_traits<char16_t>::find(text + from, length - from, u'\\');
  return found != nullptr ? static_cast<std::size_t>(
                                static_cast<const char16_t *>(found) - text)
                          : length;
}

} // namespace

std::size_t unescapeText(char16_t *text, std::size_t length,
                         bool decodeUnicode) {
  std::size_t read = nextBackslash(text, 0, length);
  std::size_t write = read;
  while (read < length) {
    // text[read] is a backslash.
    char16_t produced = 0;
    std::size_t consumed = 0;
    if (read + 1 < length) {
      const char16_t c = text[read + 1];
      consumed = 2;
      switch (c) {
      case u'\\':
      case u'/':
      case u'"':
        produced = c;
        break;
      case u'b':
        produced = 8;
        break;
      case u't':
        produced = 9;
        break;
      case u'n':
        produced = 10;
        break;
      case u'r':
        produced = 13;
        break;
      case u'f':
        produced = 12;
        break;
      case u'u':
        consumed = 0;
        if (decodeUnicode && read + 6 <= length) {
          if (const int unit = hexUnit(text + read + 2); unit >= 0) {
            produced = static_cast<char16_t>(unit);
            consumed = 6;
          }
        }
        break;
      default:
        consumed = 0;
        break;
      }
    }
    if (consumed == 0) {
      // Left as it stands; the unit after the backslash is read on its own.
      text[write++] = text[read++];
    } else {
      text[write++] = produced;
      read += consumed;
    }
    // Escapes often follow one another (\u runs of a caption).
    if (read < length && text[read] == u'\\')
      continue;
    // The plain run up to the next backslash moves down as a whole.
    const std::size_t next = nextBackslash(text, read, length);
    if (write != read)
      std::memmove(text + write, text + read, (next - read) * sizeof(char16_t));
    write += next - read;
    read = next;
  }
  return write;
}

} // namespace fotoloom
