/*
 * Checks the three conversions against fixed byte patterns: terminator and length, empty input,
 * the cut at the first zero, and Chinese text in both directions. Expected program text is built
 * with platform::programText, since the literals here are UTF-8.
 */
#include "http/text_conversion.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace fotoloom {
namespace {

std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

TEST(ToWideText, SizesCountTheTerminatorButTheLengthDoesNot) {
  struct Case {
    std::string text;
    std::size_t bytes;
    int length;
  };
  const Case cases[] = {
      {"/", 4, 1},
      {platform::programText("中文"), 6, 2}, // 4 bytes of GBK
      {"Accept:*/*", 22, 10},
  };
  for (const Case &c : cases) {
    int length = 0;
    const std::vector<std::uint8_t> wide = toWideText(c.text, length);
    EXPECT_EQ(wide.size(), c.bytes) << c.text;
    EXPECT_EQ(length, c.length) << c.text;
    // Has to be an ASSERT: on an empty result the index size() - 2 below would wrap around.
    ASSERT_GE(wide.size(), 2u);
    EXPECT_EQ(wide[wide.size() - 2], 0);
    EXPECT_EQ(wide[wide.size() - 1], 0);
  }
  // "中" is U+4E2D: little-endian units.
  int length = 0;
  const auto wide = toWideText(platform::programText("中"), length);
  EXPECT_EQ(wide, (std::vector<std::uint8_t>{0x2D, 0x4E, 0, 0}));
}

TEST(ToWideText, EmptyTextLeavesTheLengthAlone) {
  // A non-zero start value, so that a length overwritten with 0 would show.
  int length = 7;
  EXPECT_TRUE(toWideText("", length).empty());
  EXPECT_EQ(length, 7);
}

TEST(FromWideText, EndsAtAZeroUnitOrTakesEverything) {
  // The zero unit is bytes 4 and 5; the 'c' after it must not come out.
  const std::vector<std::uint8_t> withZero = {'a', 0, 'b', 0, 0, 0, 'c', 0};
  EXPECT_EQ(fromWideText(withZero), "ab");
  const std::vector<std::uint8_t> without = {'a', 0, 'b', 0, 'c', 0};
  EXPECT_EQ(fromWideText(without), "abc");
  EXPECT_EQ(fromWideText({}), "");
  // U+6587 U+4E2D back to GBK.
  const std::vector<std::uint8_t> chinese = {0x87, 0x65, 0x2D, 0x4E};
  EXPECT_EQ(fromWideText(chinese), platform::programText("文中"));
  EXPECT_EQ(fromWideText(chinese, CP_UTF8), "文中");
}

TEST(Utf8ToLocalText, DecodesUtf8IntoProgramText) {
  EXPECT_EQ(utf8ToLocalText({}), "");
  EXPECT_EQ(utf8ToLocalText(bytesOf("相册 album")),
            platform::programText("相册 album"));
  // The explicit size of 5 keeps the inner zero; without it the string would end at "ab" and the
  // cut would go untested.
  const std::string withZero("ab\0cd", 5);
  EXPECT_EQ(utf8ToLocalText(bytesOf(withZero)), "ab");
}

} // namespace
} // namespace fotoloom
