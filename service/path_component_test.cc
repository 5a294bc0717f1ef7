#include "service/path_component.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string_view>
#include <system_error>
#include <vector>

#include <string>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "testing/test_files.h"

namespace fotoloom {
namespace {

struct Case {
  const char *name;
  std::string text;
  std::string expected;
};

class PathComponentTest : public ::testing::TestWithParam<Case> {};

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
    ::testing::Values(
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
    [](const ::testing::TestParamInfo<Case> &info) { return info.param.name; });

struct WideCase {
  const char *name;
  std::u16string text;
  std::u16string expected;
};

class WidePathComponentTest : public ::testing::TestWithParam<WideCase> {};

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
    ::testing::Values(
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
        WideCase{"TrailingDot", u"x.", u"x_"},
        WideCase{"TrailingSpace", u"x ", u"x_"}, WideCase{"Empty", u"", u""},
        WideCase{"NulInside", std::u16string(u"a\0b.jpg", 7), u"a_b.jpg"},
        // Format characters that make a name read as another one.
        WideCase{"RightToLeftOverride", u"\u202Egpj.exe", u"_gpj.exe"},
        WideCase{"Marks", u"a\u200Eb\u200Fc", u"a_b_c"},
        WideCase{"EmbeddingsAndPop", u"\u202A\u202B\u202C\u202D", u"____"},
        WideCase{"Isolates", u"x\u2066\u2067\u2068\u2069.jpg", u"x____.jpg"},
        WideCase{"NeighboursStay", u"a\u200Db\u2010c\u2070",
                 u"a\u200Db\u2010c\u2070"},
        // Windows' device names, in any case and with any extension, on
        // every system, so that a backup copied there stays readable.
        WideCase{"Con", u"CON.jpg", u"_CON.jpg"},
        WideCase{"ConLower", u"con", u"_con"},
        WideCase{"AuxTwoExtensions", u"Aux.tar.gz", u"_Aux.tar.gz"},
        WideCase{"NulSpaceBeforeDot", u"NUL .txt", u"_NUL .txt"},
        WideCase{"Com1", u"COM1", u"_COM1"},
        WideCase{"Lpt9", u"lpt9.png", u"_lpt9.png"},
        WideCase{"ComSuperscript", u"COM¹.png", u"_COM¹.png"},
        WideCase{"Com0IsAFile", u"COM0.png", u"COM0.png"},
        WideCase{"Com10IsAFile", u"COM10.png", u"COM10.png"},
        WideCase{"ConsoleIsAFile", u"CONSOLE.jpg", u"CONSOLE.jpg"},
        WideCase{"ConInsideIsAFile", u"xCON.jpg", u"xCON.jpg"},
        // The program's own files in an album folder.
        WideCase{"TheIndex", u".fotoloom-index.json", u"_.fotoloom-index.json"},
        WideCase{"ATemporaryFile", u".fotoloom-x.tmp", u"_.fotoloom-x.tmp"},
        WideCase{"ATemporaryFileInCapitals", u".FOTOLOOM-123-4.TMP",
                 u"_.FOTOLOOM-123-4.TMP"},
        WideCase{"TheFailureFile", u"下载失败.txt", u"_下载失败.txt"},
        WideCase{"TheFailureFileInCapitals", u"下载失败.TXT", u"_下载失败.TXT"},
        WideCase{"LikeTheFailureFile", u"下载失败.txt.jpg",
                 u"下载失败.txt.jpg"},
        WideCase{"LikeTheIndex", u"fotoloom-index.json",
                 u"fotoloom-index.json"}),
    [](const ::testing::TestParamInfo<WideCase> &info) {
      return info.param.name;
    });

// Whether one entry of this system may take `name`: 255 UTF-16 units on
// Windows, 255 bytes of UTF-8 elsewhere.
#ifdef _WIN32
constexpr bool kUtf16Entries = true;
#else
constexpr bool kUtf16Entries = false;
#endif
bool fitsOneEntry(std::u16string_view name) {
  return (kUtf16Entries ? name.size() : platform::utf8Text(name).size()) <= 255;
}

std::u16string repeated(std::u16string_view text, int times) {
  std::u16string result;
  for (int i = 0; i < times; ++i)
    result += text;
  return result;
}

// Names longer than one entry may be are cut on a character boundary, as
// little as the system needs, keeping a short extension; the cut name can
// be made as a folder and as a file.
TEST(WidePathComponent, LongNamesAreCutToOneEntry) {
  struct LongCase {
    std::u16string text;
    std::u16string expected;
  };
  const std::u16string cjk = repeated(u"旅", 100); // 300 bytes, 100 units
  const std::u16string emoji = repeated(u"😀", 70); // 280 bytes, 140 units
  const LongCase cases[] = {
      {repeated(u"a", 300), repeated(u"a", 255)},
      {repeated(u"a", 300) + u".jpg", repeated(u"a", 251) + u".jpg"},
      {repeated(u"a", 254) + u" b", repeated(u"a", 254) + u"_"},
      {cjk, kUtf16Entries ? cjk : repeated(u"旅", 85)},
      {emoji, kUtf16Entries ? emoji : repeated(u"😀", 63)},
      {emoji + u".png",
       kUtf16Entries ? emoji + u".png" : repeated(u"😀", 62) + u".png"},
      {u"CON." + repeated(u"a", 300), u"_CON." + repeated(u"a", 250)},
  };
  const std::filesystem::path folder = testing::makeTempFolder("fotoloom-long");
  std::string wideFolder = folder.string();
  std::replace(wideFolder.begin(), wideFolder.end(), '/', '\\');
  int made = 0;
  for (const LongCase &c : cases) {
    const std::u16string name = toPathComponentW(c.text);
    SCOPED_TRACE(platform::utf8Text(name));
    EXPECT_EQ(name, c.expected);
    EXPECT_TRUE(fitsOneEntry(name));
    // Made on disk where the host's file system takes it too: Wine keeps
    // a Windows build's files there, in bytes of UTF-8.
    if (platform::utf8Text(name).size() <= 255) {
      const std::u16string path =
          platform::wideFromUtf8(wideFolder) + u"\\" + name;
      EXPECT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
      ++made;
    }
  }
  std::error_code error;
  const auto entries =
      std::distance(std::filesystem::directory_iterator(folder, error),
                    std::filesystem::directory_iterator());
  EXPECT_EQ(entries, made);
  std::filesystem::remove_all(folder, error);
}

// Equal names get " (2)", " (3)" in list order; a name that is no other's
// stays, also when it looks like a numbered one; a cut keeps the suffix.
TEST(WidePathComponent, DistinctNamesInListOrder) {
  const std::u16string longName = repeated(u"a", 255);
  EXPECT_EQ(distinctComponentsW({u"x", u"x", u"x (2)", u"y", u"x", u"y"}),
            (std::vector<std::u16string>{u"x", u"x (3)", u"x (2)", u"y",
                                         u"x (4)", u"y (2)"}));
  const std::vector<std::u16string> cut =
      distinctComponentsW({longName, longName});
  ASSERT_EQ(cut.size(), 2u);
  EXPECT_EQ(cut[0], longName);
  EXPECT_EQ(cut[1], repeated(u"a", 251) + u" (2)");
  EXPECT_TRUE(distinctComponentsW({}).empty());
}

TEST(WidePathComponent, NamesThatDifferOnlyBeyondTheCodePageStayApart) {
  EXPECT_NE(toPathComponentW(u"旅行😀"), toPathComponentW(u"旅行😺"));
  // The narrow form cannot tell them apart: both come out with "??".
  EXPECT_EQ(toPathComponent(platform::programText(u"旅行😀")),
            toPathComponent(platform::programText(u"旅行😺")));
}

} // namespace
} // namespace fotoloom
