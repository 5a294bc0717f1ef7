#include "service/path_component.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include <string>

#include "platform/codepage.h"
#include "platform/file_system.h"

namespace fotoloom {
namespace {

struct Case {
  const char *name;
  std::string text;
  std::string expected;
};

class PathComponentTest : public testing::TestWithParam<Case> {};

TEST_P(PathComponentTest, MakesOneSafeName) {
  const std::string name = toPathComponent(GetParam().text);
  EXPECT_EQ(name, GetParam().expected);
  if (name.empty()) {
    return;
  }
  // Joined between two folders and converted as the file system does, the
  // name is exactly one entry.
  const std::string host = platform::hostPath("d\\" + name + "\\z");
  const std::filesystem::path path(std::u8string(host.begin(), host.end()));
  const std::vector<std::filesystem::path> parts(path.begin(), path.end());
  ASSERT_EQ(parts.size(), 3u) << host;
  EXPECT_EQ(parts[0], "d") << host;
  EXPECT_EQ(parts[2], "z") << host;
  EXPECT_FALSE(parts[1] == "." || parts[1] == "..") << host;
}

// Code page 936 has no emoji: the conversion leaves "?" in its place.
std::string emojiName(const char *replacement) {
  std::string name = platform::programText("旅行 \U0001F30A");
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
        Case{"Chinese", platform::programText("微博配图"),
             platform::programText("微博配图")},
        Case{"Separators", "a/b\\c", "a_b_c"},
        Case{"WindowsRefused", "a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
        Case{"ControlCharacters", std::string("a\tb\nc\x01") + '\0' + "d",
             "a_b_c__d"},
        Case{"Emoji", emojiName("?"), emojiName("_")},
        Case{"DotDot", "..", "_"}, Case{"Dot", ".", "_"},
        Case{"DotsAndSpaces", " . . ", "_"}, Case{"SlashDotDot", "../", ".._"},
        Case{"DotsInside", "a..b", "a..b"}, Case{"Empty", "", ""},
        // Second bytes "|" (東) and "\" (淺) belong to their characters.
        Case{"TrailBytesKept", platform::programText("淺|東"),
             platform::programText("淺_東")},
        // A lead byte without its trail byte is read as the conversion
        // reads it: on its own ("?", refused), and the next byte too; at the
        // end it would take the separator after the name as its trail.
        Case{"LeadByteAtEnd", "ab\x81", "ab_"},
        Case{"LeadByteBeforeSlash", "a\xC4/b.jpg", "a__b.jpg"},
        Case{"LeadByteBeforeDots", "\xC4..", "___"},
        Case{"LeadByteBeforeControl", "\x81\x7F", "_\x7F"}),
    [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

struct WideCase {
  const char *name;
  std::u16string text;
  std::u16string expected;
};

class WidePathComponentTest : public testing::TestWithParam<WideCase> {};

TEST_P(WidePathComponentTest, MakesOneSafeNameAndKeepsEveryOtherCharacter) {
  const std::u16string name = toPathComponentW(GetParam().text);
  EXPECT_EQ(name, GetParam().expected);
  if (name.empty()) {
    return;
  }
  // Joined between two folders, the name is exactly one entry, whole.
  const std::string host = platform::hostPath(u"d\\" + name + u"\\z");
  const std::filesystem::path path(std::u8string(host.begin(), host.end()));
  const std::vector<std::filesystem::path> parts(path.begin(), path.end());
  ASSERT_EQ(parts.size(), 3u) << host;
  EXPECT_EQ(parts[0], "d") << host;
  EXPECT_EQ(parts[2], "z") << host;
  const std::string entry = platform::utf8Text(name);
  EXPECT_EQ(parts[1],
            std::filesystem::path(std::u8string(entry.begin(), entry.end())))
      << host;
  EXPECT_FALSE(parts[1] == "." || parts[1] == "..") << host;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WidePathComponentTest,
    testing::Values(
        WideCase{"Plain", u"holiday 2014", u"holiday 2014"},
        WideCase{"Chinese", u"微博配图", u"微博配图"},
        WideCase{"Emoji", u"旅行 🌊", u"旅行 🌊"},
        WideCase{"OutsideTheCodePage", u"Ñandú ß ٣ 한글", u"Ñandú ß ٣ 한글"},
        WideCase{"Separators", u"a/b\\c", u"a_b_c"},
        WideCase{"WindowsRefused", u"a<b>c:d\"e|f?g*h", u"a_b_c_d_e_f_g_h"},
        WideCase{"ControlCharacters", std::u16string(u"a\tb\0c", 5), u"a_b_c"},
        WideCase{"DotDot", u"..", u"_"},
        WideCase{"DotsAndSpaces", u" . . ", u"_"},
        WideCase{"EmojiIsNoDot", u"..🌊", u"..🌊"},
        WideCase{"TrailingDotsAndSpaces", u"夏 🌊 ..", u"夏 🌊___"},
        WideCase{"Empty", u"", u""}),
    [](const testing::TestParamInfo<WideCase> &info) {
      return info.param.name;
    });

TEST(WidePathComponent, NamesThatDifferOnlyBeyondTheCodePageStayApart) {
  EXPECT_NE(toPathComponentW(u"旅行😀"), toPathComponentW(u"旅行😺"));
  // The narrow form cannot tell them apart: both come out with "??".
  EXPECT_EQ(toPathComponent(platform::programText(u"旅行😀")),
            toPathComponent(platform::programText(u"旅行😺")));
}

} // namespace
} // namespace fotoloom
