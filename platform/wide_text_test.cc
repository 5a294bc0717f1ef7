/*
 * Checks the wide-text helpers against fixed inputs and expected results, mostly as tables walked
 * by a loop. The trim test gives each row its own writable buffer, since the call edits in place.
 * The number test also runs StrToIntW on the rows with default flags, where it must agree with
 * StrToIntExW. The ordering test takes lists already sorted and compares their elements pairwise
 * in both directions.
 */
#include "platform/wide_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace fotoloom {
namespace {

TEST(WideText, LengthAndSearch) {
  EXPECT_EQ(lstrlenW(nullptr), 0);
  EXPECT_EQ(lstrlenW(u""), 0);
  EXPECT_EQ(lstrlenW(u"ab\u4E2D"), 3);

  // Results are compared as pointers, so a match must lie in the text itself. "abd" fails at
  // offset 0, where c meets d, and is found at offset 3.
  const char16_t *text = u"abcabd";
  EXPECT_EQ(StrStrW(text, u"abd"), text + 3);
  EXPECT_EQ(StrStrW(text, u"a"), text);
  EXPECT_EQ(StrStrW(text, u"abe"), nullptr);
  EXPECT_EQ(StrStrW(text, u"abcabdx"), nullptr);
  EXPECT_EQ(StrStrW(text, u""), nullptr);
  EXPECT_EQ(StrStrW(nullptr, u"a"), nullptr);
}

TEST(WideText, TrimRemovesOnlyTheGivenUnitsFromBothEnds) {
  struct Case {
    std::u16string text;
    std::u16string trimmed;
    BOOL removed;
  };
  const Case cases[] = {
      {u" \t a b \r\n", u"a b", TRUE},
      {u"ab", u"ab", FALSE},
      {u"   ", u"", TRUE},
      {u"", u"", FALSE},
      {u"\va\v", u"\va\v", FALSE},
  };
  for (const Case &c : cases) {
    std::u16string buffer = c.text;
    buffer.push_back(0);
    EXPECT_EQ(StrTrimW(buffer.data(), u"\r\n\t "), c.removed);
    // Rebuilding from data() stops at the first terminator, so units left behind it by the shift
    // do not count.
    EXPECT_EQ(std::u16string(buffer.data()), c.trimmed);
  }
}

TEST(WideText, IntegerConversion) {
  struct Case {
    const char16_t *text;
    DWORD flags;
    BOOL ok;
    int value;
  };
  // Without the hex flag "0x4e" stops at the x after reading 0. 4294967297 is 2^32 + 1, so it
  // wraps to 1.
  const Case cases[] = {
      {u"42", STIF_DEFAULT, TRUE, 42},
      {u"  -17x", STIF_DEFAULT, TRUE, -17},
      {u"+5", STIF_DEFAULT, TRUE, 5},
      {u"abc", STIF_DEFAULT, FALSE, 0},
      {u"-", STIF_DEFAULT, FALSE, 0},
      {u"", STIF_DEFAULT, FALSE, 0},
      {u"0x4e", STIF_DEFAULT, TRUE, 0},
      {u"0x4e", STIF_SUPPORT_HEX, TRUE, 0x4E},
      {u"0X2D", STIF_SUPPORT_HEX, TRUE, 0x2D},
      {u"0xfG", STIF_SUPPORT_HEX, TRUE, 15},
      {u"0xg", STIF_SUPPORT_HEX, TRUE, 0},
      {u"4294967297", STIF_DEFAULT, TRUE, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + lstrlenW(c.text)));
    // Starts from a value that no row expects, so the failing rows also prove that 0 is stored.
    int value = -99;
    EXPECT_EQ(StrToIntExW(c.text, c.flags, &value), c.ok);
    EXPECT_EQ(value, c.value);
    if (c.flags == STIF_DEFAULT) {
      EXPECT_EQ(StrToIntW(c.text), c.value);
    }
  }
  EXPECT_EQ(StrToIntW(nullptr), 0);
}

// Reduces the answer to its sign, so the order checks do not depend on its magnitude.
int compareSign(const char16_t *a, const char16_t *b) {
  int result = lstrcmpW(a, b);
  return result < 0 ? -1 : result > 0 ? 1 : 0;
}

TEST(WideText, CompareFollowsWordSortOrder) {
  // Each list is in ascending order.
  const std::vector<std::vector<const char16_t *>> orders = {
      {u"", u"a", u"A", u"ab", u"b", u"B"},
      {u" ", u"!", u"_", u"~", u"+", u"=", u"0", u"9", u"a", u"z"},
      {u"a1", u"aa"},
      {u"coop", u"co-op", u"cop"},
      {u"zz", u"\u00E9", u"\u4E2D"},
  };
  for (const auto &order : orders) {
    for (std::size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(compareSign(order[i], order[i]), 0);
      for (std::size_t j = i + 1; j < order.size(); ++j) {
        EXPECT_EQ(compareSign(order[i], order[j]), -1);
        EXPECT_EQ(compareSign(order[j], order[i]), 1);
      }
    }
  }
  // Different texts never compare equal, so sorting by lstrcmpW is total.
  EXPECT_NE(lstrcmpW(u"a\x01", u"a"), 0);
  EXPECT_EQ(lstrcmpW(nullptr, u""), 0);
}

} // namespace
} // namespace fotoloom
