#include "service/path_component.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace fotoloom {
namespace {

struct Case {
  const char *name;
  std::string text;
  std::string expected;
};

class PathComponentTest : public testing::TestWithParam<Case> {};

TEST_P(PathComponentTest, MakesOneSafeName) {
  EXPECT_EQ(toPathComponent(GetParam().text), GetParam().expected);
}

std::string program(const char *utf8) { return platform::programText(utf8); }

// Code page 936 has no emoji: the conversion leaves "?" in its place.
std::string emojiName(const char *replacement) {
  std::string name = program("旅行 \U0001F30A");
  std::string result;
  for (char c : name) {
    result += c == '?' ? replacement : std::string(1, c);
  }
  return result;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathComponentTest,
    testing::Values(
        Case{"Plain", "holiday 2014", "holiday 2014"},
        Case{"Chinese", program("微博配图"), program("微博配图")},
        Case{"Separators", "a/b\\c", "a_b_c"},
        Case{"WindowsRefused", "a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
        Case{"ControlCharacters", std::string("a\tb\nc\x01") + '\0' + "d",
             "a_b_c__d"},
        Case{"Emoji", emojiName("?"), emojiName("_")},
        Case{"DotDot", "..", "_"}, Case{"Dot", ".", "_"},
        Case{"DotsAndSpaces", " . . ", "_"}, Case{"SlashDotDot", "../", ".._"},
        Case{"DotsInside", "a..b", "a..b"}, Case{"Empty", "", ""},
        // Second bytes "|" (東) and "\" (淺) belong to their characters.
        Case{"TrailBytesKept", program("淺|東"), program("淺_東")},
        Case{"LeadByteAtEnd", "ab\x81", "ab\x81"}),
    [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

} // namespace
} // namespace fotoloom
