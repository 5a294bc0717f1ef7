// The program's text vocabulary, on every system: code page 936, UTF-8 and
// UTF-16 as the layers above convert them.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

TEST(ProgramText, ConvertsBetweenUtf8AndCp936) {
  // The expected literal is split before "abc", because a hex escape takes every hex digit that
  // follows and would swallow those letters.
  EXPECT_EQ(platform::programText("中文abc"), "\xD6\xD0\xCE\xC4"
                                              "abc");
  EXPECT_EQ(platform::utf8Text("\xD6\xD0\xCE\xC4"
                               "abc"),
            "中文abc");
  EXPECT_EQ(platform::programText("€"), "\x80");
  EXPECT_EQ(platform::programText("状态:下载完成"),
            "\xD7\xB4\xCC\xAC:\xCF\xC2\xD4\xD8\xCD\xEA\xB3\xC9");
  // The emoji has no code in the code page and counts as two UTF-16 units, giving two question
  // marks; the stray byte 0xFF gives the third.
  EXPECT_EQ(platform::programText("a😀\xFF"), "a???");
  EXPECT_EQ(platform::programText(""), "");
  // The explicit length 3 carries the zero byte through; a plain literal would end at "a".
  EXPECT_EQ(platform::utf8Text(std::string_view("a\0b", 3)),
            std::string("a\0b", 3));
}

TEST(ProgramText, ConvertsBetweenUtf16AndCp936) {
  const std::string program = platform::programText("我赞过的 likes");
  EXPECT_EQ(platform::wideText(program), u"我赞过的 likes");
  EXPECT_EQ(platform::programText(platform::wideText(program)), program);
  EXPECT_EQ(platform::programText(u"a😀b"), "a??b");
  // 0x81 opens a two-byte character whose second byte is missing, so it turns into a question
  // mark.
  EXPECT_EQ(platform::wideText(std::string_view("a\0\x81", 3)),
            std::u16string(u"a\0?", 3));
  EXPECT_EQ(platform::wideText(""), u"");
}

TEST(ProgramText, ConvertsBetweenUtf16AndUtf8) {
  EXPECT_EQ(platform::wideFromUtf8("相册 😀"), u"相册 😀");
  EXPECT_EQ(platform::utf8Text(u"相册 😀"), "相册 😀");
  EXPECT_EQ(platform::wideFromUtf8("a\xC3"), u"a\uFFFD");
  // A high surrogate without its partner becomes U+FFFD, whose UTF-8 form is EF BF BD.
  EXPECT_EQ(platform::utf8Text(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD");
}

} // namespace
