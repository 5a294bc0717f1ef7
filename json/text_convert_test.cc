#include "json/text_convert.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/codepage.h"

namespace fotoloom {
namespace {

// The conversion the store promises: one code-page 936 call over the text.
std::u16string wholeText(const std::string &bytes) {
  const int count = static_cast<int>(bytes.size());
  std::u16string wide(bytes.size(), u'\0');
  const int units =
      MultiByteToWideChar(936, 0, bytes.data(), count, wide.data(), count);
  wide.resize(units > 0 ? static_cast<std::size_t>(units) : 0);
  return wide;
}

TEST(TextConvert, ToUtf16AgreesWithOneCallOverTheWholeText) {
  const std::string cases[] = {
      "plain ascii",
      platform::programText("{名字:'相册一'}"),
      platform::programText("中") + "\"x",
      "\x81\x22\x7d",       // a lead byte before a quote: not a pair
      "ab\xff\x80\xd6\xd0", // single-byte units before a pair
      "tail lead \xd6",
      "\xd6\x7f\xd6\x40", // 0x7F is no trail byte, 0x40 is
  };
  for (const std::string &text : cases)
    EXPECT_EQ(toUtf16(text), wholeText(text)) << text;

  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 24, '\0');
    for (char &byte : text)
      byte = static_cast<char>(random() % 3 == 0 ? 0x20 + random() % 0x60
                                                 : 0x7F + random() % 0x81);
    ASSERT_EQ(toUtf16(text), wholeText(text)) << round;
  }
  EXPECT_EQ(toUtf16(std::string("ab\0cd", 5)), u"ab");
  EXPECT_EQ(toUtf16(""), u"");
}

} // namespace
} // namespace fotoloom
