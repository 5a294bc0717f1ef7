// Wide-text helpers over plain loops on char16_t.
#include "platform/wide_text.h"

#include <array>
#include <cstdint>

namespace {

// Primary weights of the ASCII range; 0 marks a unit the first passes skip.
// Tab to carriage return, then the symbols in Windows' punctuation order,
// then + < = >, digits and the letters (both cases share a weight).
constexpr std::array<std::uint16_t, 128> makeWeights() {
  // A unit absent from the order text keeps weight 0: hyphen, apostrophe and the control
  // characters other than tab to carriage return.
  std::array<std::uint16_t, 128> weights{};
  const char order[] = "\t\n\v\f\r !\"#$%&()*,./:;?@[\\]^_`{|}~+<=>"
                       "0123456789abcdefghijklmnopqrstuvwxyz";
  std::uint16_t next = 1;
  for (const char *c = order; *c != '\0'; ++c)
    weights[static_cast<unsigned char>(*c)] = next++;
  // Must follow the loop above, since it copies the lowercase weights: tab gets 1, '0' gets 37,
  // and both 'a' and 'A' get 47.
  for (char c = 'A'; c <= 'Z'; ++c)
    weights[static_cast<unsigned char>(c)] = weights[c - 'A' + 'a'];
  return weights;
}
constexpr std::array<std::uint16_t, 128> kWeights = makeWeights();
constexpr std::uint32_t kFirstNonAsciiWeight = 0x100;

bool isWordSortSpecial(char16_t unit) { return unit == u'-' || unit == u'\''; }

// 0 for a unit skipped in the first two passes.
std::uint32_t primaryWeight(char16_t unit) {
  if (unit < 128)
    return isWordSortSpecial(unit) ? 0 : kWeights[unit];
  // The largest ASCII weight is 72, so adding 0x100 keeps these units after every letter. The sum
  // can exceed 16 bits, hence the 32-bit result.
  return kFirstNonAsciiWeight + unit;
}

int caseWeight(char16_t unit) { return unit >= u'A' && unit <= u'Z' ? 1 : 0; }

int sign(long long value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

const char16_t *skipIgnored(const char16_t *text) {
  while (*text != 0 && primaryWeight(*text) == 0)
    ++text;
  return text;
}

// Compares the units that carry a primary weight, by `key`.
template <typename Key>
int compareWeighted(const char16_t *first, const char16_t *second, Key key) {
  for (;;) {
    // Each text skips its ignored units on its own, so "co-op" and "coop" stay aligned on c, o, o,
    // p.
    first = skipIgnored(first);
    second = skipIgnored(second);
    // The text that ends first sorts first: "a" against "ab" gives 0 - 1, so -1. When both end
    // together, the pass is a tie.
    if (*first == 0 || *second == 0)
      return sign(static_cast<long long>(*first != 0) - (*second != 0));
    // Widened to a signed type because primary weights are unsigned and a smaller first weight
    // would otherwise wrap to a large positive difference.
    const long long difference =
        static_cast<long long>(key(*first)) - key(*second);
    if (difference != 0)
      return sign(difference);
    ++first;
    ++second;
  }
}

int countSpecials(const char16_t *text) {
  int count = 0;
  for (; *text != 0; ++text)
    count += isWordSortSpecial(*text) ? 1 : 0;
  return count;
}

bool isTrimUnit(char16_t unit, LPCWSTR trimUnits) {
  for (LPCWSTR t = trimUnits; *t != 0; ++t)
    if (*t == unit)
      return true;
  return false;
}

} // namespace

int lstrlenW(LPCWSTR text) {
  if (text == nullptr)
    return 0;
  int length = 0;
  while (text[length] != 0)
    ++length;
  return length;
}

int lstrcmpW(LPCWSTR first, LPCWSTR second) {
  static const char16_t kEmpty[] = u"";
  first = first != nullptr ? first : kEmpty;
  second = second != nullptr ? second : kEmpty;
  if (int order = compareWeighted(first, second, primaryWeight); order != 0)
    return order;
  // After a tie in the first pass both texts hold equally many weighted units, so they pair up
  // here. The first case difference decides: "a" (0) before "A" (1).
  if (int order = compareWeighted(first, second, caseWeight); order != 0)
    return order;
  if (int order = sign(countSpecials(first) - countSpecials(second));
      order != 0)
    return order;
  // The last tie-break is the first differing code unit, so only identical texts give 0. "co-op"
  // precedes "coo-p" because '-' is 0x2D and 'o' is 0x6F.
  for (; *first != 0 && *first == *second; ++first, ++second) {
  }
  return sign(static_cast<long long>(*first) - *second);
}

LPWSTR StrStrW(LPCWSTR text, LPCWSTR search) {
  if (text == nullptr || search == nullptr || *search == 0)
    return nullptr;
  for (LPCWSTR start = text; *start != 0; ++start) {
    LPCWSTR t = start;
    LPCWSTR s = search;
    // At the end of the text *t is 0 while *s is not, so the loop stops without reading past the
    // terminator.
    while (*s != 0 && *t == *s) {
      ++t;
      ++s;
    }
    if (*s == 0)
      return const_cast<LPWSTR>(start);
  }
  return nullptr;
}

BOOL StrTrimW(LPWSTR text, LPCWSTR trimUnits) {
  if (text == nullptr || trimUnits == nullptr)
    return FALSE;
  const int length = lstrlenW(text);
  int begin = 0;
  while (begin < length && isTrimUnit(text[begin], trimUnits))
    ++begin;
  int end = length;
  while (end > begin && isTrimUnit(text[end - 1], trimUnits))
    --end;
  if (begin == 0 && end == length)
    return FALSE;
  // Copying forward suits the overlap, as the target is never ahead of the source. A text of trim
  // units alone has begin == end and becomes empty.
  for (int i = begin; i < end; ++i)
    text[i - begin] = text[i];
  text[end - begin] = 0;
  return TRUE;
}

BOOL StrToIntExW(LPCWSTR text, DWORD flags, int *result) {
  if (result != nullptr)
    *result = 0;
  if (text == nullptr || result == nullptr)
    return FALSE;
  while (*text == u' ' || *text == u'\t')
    ++text;
  bool negative = false;
  if (*text == u'-' || *text == u'+') {
    negative = *text == u'-';
    ++text;
  }
  // Unsigned arithmetic wraps the way the 32-bit result does, without
  // undefined behaviour.
  std::uint32_t value = 0;
  bool anyDigit = false;
  // The prefix counts only when a hexadecimal digit follows. "0xg" takes the decimal branch
  // instead, reads the 0 and stops at the x with TRUE.
  if ((flags & STIF_SUPPORT_HEX) != 0 && text[0] == u'0' &&
      (text[1] == u'x' || text[1] == u'X') &&
      platform::hexDigitValue(text[2]) >= 0) {
    for (text += 2; platform::hexDigitValue(*text) >= 0; ++text) {
      value = value * 16 +
              static_cast<std::uint32_t>(platform::hexDigitValue(*text));
      anyDigit = true;
    }
  } else {
    for (; *text >= u'0' && *text <= u'9'; ++text) {
      value = value * 10 + static_cast<std::uint32_t>(*text - u'0');
      anyDigit = true;
    }
  }
  if (!anyDigit)
    return FALSE;
  if (negative)
    value = 0u - value;
  *result = static_cast<int>(value);
  return TRUE;
}

int StrToIntW(LPCWSTR text) {
  int value = 0;
  StrToIntExW(text, STIF_DEFAULT, &value);
  return value;
}
