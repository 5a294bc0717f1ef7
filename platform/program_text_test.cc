// The program's text vocabulary, on every system: code page 936, UTF-8 and
// UTF-16 as the layers above convert them.
#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>

// In the program's namespace, so that the layer's form of the converter is
// the one called on Windows too.
namespace fotoloom {
namespace {

// One call of the system's converter over the whole input, the result the
// program's conversions promise.
std::u16string oneCall(UINT codePage, std::string_view bytes) {
  const int count = static_cast<int>(bytes.size());
  std::u16string wide(bytes.size(), u'\0');
  const int units =
      MultiByteToWideChar(codePage, 0, bytes.data(), count, wide.data(), count);
  wide.resize(units > 0 ? static_cast<std::size_t>(units) : 0);
  return wide;
}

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

// Program text goes through the converter in pieces (ASCII aside, runs of
// whole pairs); the pieces must join to what one call gives.
TEST(ProgramText, WideTextAgreesWithOneCallOverTheWholeText) {
  const std::string cases[] = {
      "plain ascii, longer than one eight-byte word",
      platform::programText("{名字:'相册一'} and more ascii after it"),
      platform::programText("中") + "\"x",
      "\x81\x22\x7d",       // a lead byte before a quote: not a pair
      "ab\xff\x80\xd6\xd0", // single-byte units before a pair
      "tail lead \xd6",
      "\xd6\x7f\xd6\x40",           // 0x7F is no trail byte, 0x40 is
      std::string("a\0\xd6\0b", 5), // zero bytes are characters too
      "\xa2\xe3\xaa\xa1",           // a pair without a character, a private one
  };
  for (const std::string &text : cases) {
    EXPECT_EQ(platform::wideText(text),
              oneCall(platform::kProgramCodePage, text))
        << text;
    EXPECT_EQ(platform::wideFromCodePage(text, platform::kProgramCodePage),
              platform::wideText(text));
  }
  std::mt19937 random(11);
  for (int round = 0; round < 3000; ++round) {
    std::string text(random() % 40, '\0');
    for (char &byte : text)
      byte = static_cast<char>(random() % 3 == 0 ? random() % 0x80
                                                 : 0x7F + random() % 0x81);
    ASSERT_EQ(platform::wideText(text),
              oneCall(platform::kProgramCodePage, text))
        << round;
  }
}

TEST(ProgramText, TakesTheCodePageItIsGiven) {
  const std::string utf8 = "相册 😀";
  EXPECT_EQ(platform::wideFromCodePage(utf8, CP_UTF8), u"相册 😀");
  EXPECT_EQ(platform::codePageFromWide(u"相册 😀", CP_UTF8), utf8);
  EXPECT_EQ(platform::codePageFromWide(u"相册 😀", platform::kProgramCodePage),
            platform::programText(utf8));
  // The most a unit can take: a lone surrogate is three bytes of UTF-8, a
  // pair four; every unit two bytes of 936.
  EXPECT_EQ(platform::codePageFromWide(std::u16string(3, u'\xD800'), CP_UTF8),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(platform::codePageFromWide(u"中中中", platform::kProgramCodePage),
            platform::programText("中中中"));
  // A page the system does not have gives nothing.
  EXPECT_EQ(platform::wideFromCodePage("abc", 12345), u"");
  EXPECT_EQ(platform::codePageFromWide(u"abc", 12345), "");
  EXPECT_EQ(platform::wideFromCodePage("", CP_UTF8), u"");
  EXPECT_EQ(platform::codePageFromWide(u"", CP_UTF8), "");
}

// CP_ACP is 936 in the Linux layer; no size is known for it in advance, so
// the conversion asks the converter first.
TEST(ProgramText, APageOfUnknownSizeIsAskedFirst) {
  const std::string program = platform::programText("我赞过的 likes");
  EXPECT_EQ(platform::wideFromCodePage(program, CP_ACP), u"我赞过的 likes");
  EXPECT_EQ(platform::codePageFromWide(u"我赞过的 likes", CP_ACP), program);
}

} // namespace
} // namespace fotoloom
