/*
 * Tests the conversion calls and the platform text helpers against fixed byte and UTF-16 pairs,
 * and the whole GBK table against glibc's iconv. The helpers toWide and fromWide make each
 * conversion as a size query followed by a real call and check that both report the same length.
 * The Cp936 and Utf8 tests cover what is converted, including malformed and unmappable input; the
 * Calls tests cover counts, buffer sizes and last-error values. GBK expectations follow the
 * Windows table, which fills areas that iconv leaves open.
 */
#include "platform/codepage.h"

#include <iconv.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

// Both calls twice, as the callers make them: the size, then the text.
std::u16string toWide(UINT codePage, const std::string &bytes) {
  // A call that fails returns 0, so the helper then yields an empty string and the caller's
  // comparison shows the failure.
  int size = MultiByteToWideChar(codePage, 0, bytes.data(),
                                 static_cast<int>(bytes.size()), nullptr, 0);
  std::u16string wide(size, u'\0');
  int written =
      MultiByteToWideChar(codePage, 0, bytes.data(),
                          static_cast<int>(bytes.size()), wide.data(), size);
  EXPECT_EQ(written, size);
  return wide;
}

std::string fromWide(UINT codePage, const std::u16string &wide,
                     BOOL *usedDefault = nullptr,
                     const char *defaultChar = nullptr) {
  // The indicator goes to both calls, so the caller sees the value left by the second one.
  int size = WideCharToMultiByte(codePage, 0, wide.data(),
                                 static_cast<int>(wide.size()), nullptr, 0,
                                 defaultChar, usedDefault);
  std::string bytes(size, '\0');
  int written = WideCharToMultiByte(codePage, 0, wide.data(),
                                    static_cast<int>(wide.size()), bytes.data(),
                                    size, defaultChar, usedDefault);
  EXPECT_EQ(written, size);
  return bytes;
}

struct Pair {
  const char *bytes;
  std::u16string wide;
};

TEST(Cp936, KnownCharactersConvertBothWays) {
  // The user-defined rows follow from the area sizes. Leads AA to AF with 94 trails each make 564
  // units, E000 to E233. Leads F8 to FE make 658, up to E4C5. Leads A1 to A7 with trails 40 to A0,
  // less 7F, make 7 times 96, or 672, up to E765.
  const Pair pairs[] = {
      {"\xD6\xD0\xCE\xC4", u"中文"},
      {"abc\x80", u"abc\u20AC"},
      {"\xFF", u"\uF8F5"},
      {"\xA1\xA4\xA1\xAA", u"\u00B7\u2014"},
      {"\xA3\xA4", u"\uFFE5"},
      {"\x81\x40\xFE\x4F", u"\u4E02\uFA29"},
      // The user-defined areas, first and last pair of each.
      {"\xAA\xA1\xAF\xFE", u"\uE000\uE233"},
      {"\xF8\xA1\xFE\xFE", u"\uE234\uE4C5"},
      {"\xA1\x40\xA7\xA0", u"\uE4C6\uE765"},
  };
  for (const Pair &pair : pairs) {
    SCOPED_TRACE(pair.bytes);
    EXPECT_EQ(toWide(936, pair.bytes), pair.wide);
    // Starts as TRUE so that the check below proves the call cleared it.
    BOOL used = TRUE;
    EXPECT_EQ(fromWide(936, pair.wide, &used), pair.bytes);
    EXPECT_EQ(used, FALSE);
  }
}

TEST(Cp936, BytesThatAreNoCharacter) {
  // A lead byte without a valid trail gives '?' and uses up one byte, so the next byte is read
  // afresh: 81 22 becomes '?' and a quote. A well-formed pair with no character uses up both bytes
  // and gives the single unit U+30FB.
  const Pair cases[] = {
      {"\x81", u"?"},               // lead byte at the end
      {"\x81\"", u"?\""},           // a quote is no trail byte and stays
      {"a\x81\x7F", u"a?\x7F"},     // 0x7F is no trail byte
      {"\x81\xFF", u"?\uF8F5"},     // nor is 0xFF
      {"\xA2\xE3", u"\u30FB"},      // well-formed pair without a character
      {"\xFE\x50x", u"\u30FBx"},    // likewise
      {"\xD6\xD0\xCE", u"\u4E2D?"}, // a character cut in half
  };
  for (const Pair &pair : cases) {
    SCOPED_TRACE(pair.bytes);
    EXPECT_EQ(toWide(936, pair.bytes), pair.wide);
  }
}

TEST(Cp936, CharacterLengthIsTheConvertersReading) {
  // Every two bytes: one UTF-16 unit exactly when they are read as a pair.
  for (int first = 0; first < 256; ++first) {
    for (int second = 1; second < 256; ++second) {
      const char bytes[] = {static_cast<char>(first),
                            static_cast<char>(second)};
      const std::string_view text(bytes, 2);
      // Two bytes give one unit when read as a pair and two otherwise: 81 40 gives 1, 81 22 gives
      // 2. Code that steps through text by programCharLengthAt relies on this agreement to split
      // it where the converter does.
      const int units = MultiByteToWideChar(936, 0, bytes, 2, nullptr, 0);
      ASSERT_EQ(platform::programCharLengthAt(text) == 2, units == 1)
          << first << " " << second;
    }
  }
  // A lone lead byte has length 1, not 2, so stepping by this length stays inside the text; only
  // empty text gives 0.
  EXPECT_EQ(platform::programCharLengthAt("\x81"), 1u);
  EXPECT_EQ(platform::programCharLengthAt(""), 0u);
}

TEST(Cp936, UnmappableUnitsBecomeTheDefaultCharacter) {
  struct Case {
    std::u16string wide;
    const char *defaultChar;
    std::string bytes;
  };
  const Case cases[] = {
      {u"a\U0001F600b", nullptr, "a??b"}, // one default per surrogate
      {u"\u0E01", nullptr, "?"},          // Thai
      {u"\xD800x", nullptr, "?x"},        // lone surrogate
      {u"\u0E01\u0E02", "*", "**"},
      {u"\u0E01", "\xD6\xD0", "\xD6\xD0"}, // a two-byte default
  };
  for (const Case &c : cases) {
    // Starts as FALSE, so TRUE can only come from the conversion.
    BOOL used = FALSE;
    EXPECT_EQ(fromWide(936, c.wide, &used, c.defaultChar), c.bytes);
    EXPECT_EQ(used, TRUE);
  }
  // Without the indicator the conversion still succeeds.
  EXPECT_EQ(fromWide(936, u"\u0E01"), "?");
}

// Every pair, and every byte on its own, against glibc's GBK, which agrees
// with Windows wherever it maps a pair; where it maps none, Windows has the
// user-defined areas or its default U+30FB.
TEST(Cp936, WholeTableAgreesWithIconv) {
  // The byte order is named because plain UTF-16 output could begin with a byte order mark, which
  // would spoil the check for exactly two bytes.
  iconv_t decoder = iconv_open("UTF-16LE", "GBK");
  ASSERT_NE(decoder, reinterpret_cast<iconv_t>(-1));
  // Gives the unit for one or two bytes, or nothing when iconv rejects them or produces other than
  // one unit. The output has room for four units, so a longer result shows up as a wrong length.
  auto iconvUnit = [&](const std::string &bytes) -> std::optional<char16_t> {
    char in[2];
    bytes.copy(in, 2);
    unsigned char out[8];
    char *inPtr = in, *outPtr = reinterpret_cast<char *>(out);
    size_t inLeft = bytes.size(), outLeft = sizeof out;
    // Returns the decoder to its initial state, so that a rejected pair can't affect the next one.
    iconv(decoder, nullptr, nullptr, nullptr, nullptr);
    if (iconv(decoder, &inPtr, &inLeft, &outPtr, &outLeft) == size_t(-1) ||
        sizeof out - outLeft != 2)
      return std::nullopt;
    return static_cast<char16_t>(out[0] | out[1] << 8);
  };
  // The upper bound of the third area also admits 7F, which the loop below skips before it gets
  // here.
  auto inUserArea = [](int lead, int trail) {
    return (lead >= 0xAA && lead <= 0xAF && trail >= 0xA1) ||
           (lead >= 0xF8 && trail >= 0xA1) ||
           (lead >= 0xA1 && lead <= 0xA7 && trail <= 0xA0);
  };

  // Marks units already produced by a pair. A second pair giving the same unit would make the way
  // back ambiguous, so it fails the test.
  std::vector<bool> seen(0x10000, false);
  int mapped = 0;
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      if (trail == 0x7F)
        continue;
      const std::string bytes{char(lead), char(trail)};
      char16_t unit = 0;
      ASSERT_EQ(MultiByteToWideChar(936, 0, bytes.data(), 2, &unit, 1), 1);
      const std::optional<char16_t> expected = iconvUnit(bytes);
      if (expected) {
        ASSERT_EQ(unit, *expected) << std::hex << lead << trail;
        ++mapped;
      } else if (inUserArea(lead, trail)) {
        // Only the range is checked here; that each pair has a unit of its own follows from seen
        // and the round trip below.
        ASSERT_TRUE(unit >= 0xE000 && unit <= 0xE765)
            << std::hex << lead << trail;
      } else {
        // These pairs skip the uniqueness and round-trip checks, because U+30FB is shared: A2 E3
        // and FE 50 both give it.
        ASSERT_EQ(unit, 0x30FB) << std::hex << lead << trail;
        continue;
      }
      ASSERT_FALSE(seen[unit]) << std::hex << unsigned(unit);
      seen[unit] = true;
      std::string back(2, '\0');
      ASSERT_EQ(WideCharToMultiByte(936, 0, &unit, 1, back.data(), 2, nullptr,
                                    nullptr),
                2);
      ASSERT_EQ(back, bytes);
    }
  }
  // The loops cover 126 leads times 190 trails, or 23,940 pairs. This bound makes sure that most
  // of them were really compared with iconv.
  EXPECT_GT(mapped, 21000);
  // Stops at 80, since 81 is the first lead byte and means nothing alone.
  for (int byte = 0; byte <= 0x80; ++byte) {
    const std::string one(1, char(byte));
    char16_t unit = 0;
    ASSERT_EQ(MultiByteToWideChar(936, 0, one.data(), 1, &unit, 1), 1);
    EXPECT_EQ(unit, *iconvUnit(one));
  }
  iconv_close(decoder);

  // Each unit that no pair maps either has a single byte or is unmappable.
  for (int unit = 0x80; unit < 0x10000; ++unit) {
    if (seen[unit] || unit == 0x20AC || unit == 0xF8F5)
      continue;
    const char16_t wide = static_cast<char16_t>(unit);
    char bytes[2];
    BOOL used = FALSE;
    ASSERT_EQ(WideCharToMultiByte(936, 0, &wide, 1, bytes, 2, nullptr, &used),
              1);
    ASSERT_EQ(bytes[0], '?');
    ASSERT_EQ(used, TRUE) << std::hex << unit;
  }
}

TEST(Utf8, MalformedSequencesBecomeReplacementCharacters) {
  // Each longest valid beginning of a sequence becomes one U+FFFD, and a byte that can't continue
  // it is read afresh. So E2 82 before "A" gives one replacement and keeps the "A", while E0 80 AF
  // gives three, because 80 may not follow E0.
  const Pair cases[] = {
      {"a\xF0\x9F\x98\x80", u"a\U0001F600"},
      {"\xE4\xB8\xAD", u"中"},
      {"\x80", u"\uFFFD"},                     // stray continuation
      {"\xC0\xAF", u"\uFFFD\uFFFD"},           // overlong, never a lead
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"}, // overlong three bytes
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // surrogate code point
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
      {"\xF5\xFF", u"\uFFFD\uFFFD"},
      {"\xE2\x82", u"\uFFFD"}, // truncated at the end
      {"\xE2\x82"
       "A",
       u"\uFFFDA"}, // truncated before ASCII
      {"\xF0\x9F\x98", u"\uFFFD"},
      // Unicode's example of maximal subparts.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
       u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd"},
  };
  for (const Pair &pair : cases) {
    SCOPED_TRACE(pair.bytes);
    EXPECT_EQ(toWide(CP_UTF8, pair.bytes), pair.wide);
  }
}

TEST(Utf8, EncodesPairsAndReplacesLoneSurrogates) {
  // EF BF BD is U+FFFD in UTF-8. DC00 D800 has the halves in the wrong order, so it is two lone
  // surrogates and gives two replacements, while D83D DE00 forms a pair and gives four bytes.
  const Pair cases[] = {
      {"\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", u"é中\U0001F600"},
      {"\xEF\xBF\xBD"
       "a",
       u"\xD800"
       "a"},
      {"a\xEF\xBF\xBD", u"a\xDC00"},
      {"\xEF\xBF\xBD\xEF\xBF\xBD", u"\xDC00\xD800"},
      {"\xEF\xBF\xBD", u"\xD83D"},
  };
  for (const Pair &pair : cases) {
    SCOPED_TRACE(pair.bytes);
    EXPECT_EQ(fromWide(CP_UTF8, pair.wide), pair.bytes);
  }
}

TEST(Calls, TerminatedInputCountsTheTerminator) {
  for (UINT page : {CP_ACP, 936u, CP_UTF8}) {
    EXPECT_EQ(MultiByteToWideChar(page, 0, "ab", -1, nullptr, 0), 3);
    // Filled with 'x' so that the zero expected at the end must have been written by the call.
    char16_t wide[3] = {u'x', u'x', u'x'};
    EXPECT_EQ(MultiByteToWideChar(page, 0, "ab", -1, wide, 3), 3);
    EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"ab\0", 3));
    EXPECT_EQ(
        WideCharToMultiByte(page, 0, u"ab", -1, nullptr, 0, nullptr, nullptr),
        3);
    char bytes[3] = {'x', 'x', 'x'};
    EXPECT_EQ(
        WideCharToMultiByte(page, 0, u"ab", -1, bytes, 3, nullptr, nullptr), 3);
    EXPECT_EQ(std::string(bytes, 3), std::string("ab\0", 3));
  }
  // A terminator in a counted input is converted like any character.
  char16_t wide[3];
  EXPECT_EQ(MultiByteToWideChar(936, 0, "a\0b", 3, wide, 3), 3);
  EXPECT_EQ(std::u16string(wide, 3), std::u16string(u"a\0b", 3));
}

TEST(Calls, SizeQueryAndTooSmallBuffer) {
  const char *text = "\xD6\xD0\xCE\xC4";
  EXPECT_EQ(MultiByteToWideChar(936, 0, text, 4, nullptr, 0), 2);
  char16_t wide[2];
  SetLastError(0);
  // Two units are needed and one fits: the call reports failure with 0, not the number that
  // fitted.
  EXPECT_EQ(MultiByteToWideChar(936, 0, text, 4, wide, 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(MultiByteToWideChar(936, 0, text, 4, wide, 2), 2);

  EXPECT_EQ(
      WideCharToMultiByte(936, 0, u"中文", 2, nullptr, 0, nullptr, nullptr), 4);
  char bytes[4];
  SetLastError(0);
  EXPECT_EQ(WideCharToMultiByte(936, 0, u"中文", 2, bytes, 3, nullptr, nullptr),
            0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  SetLastError(0);
  // The character takes three bytes in UTF-8, so two are one short and three, further down, are
  // exactly enough.
  EXPECT_EQ(
      WideCharToMultiByte(CP_UTF8, 0, u"中", 1, bytes, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  // Success leaves the last error as it was.
  SetLastError(ERROR_ACCESS_DENIED);
  EXPECT_EQ(
      WideCharToMultiByte(CP_UTF8, 0, u"中", 1, bytes, 3, nullptr, nullptr), 3);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST(Calls, InvalidArgumentsFail) {
  char16_t wide[4];
  char bytes[4];
  BOOL used;
  struct Case {
    const char *what;
    std::function<int()> call;
    DWORD error;
  };
  // Each row has a single wrong argument, so the error can be put down to that one. The lambdas
  // refer to the local buffers and must run inside this test.
  const Case cases[] = {
      {"zero count",
       [&] { return MultiByteToWideChar(936, 0, "a", 0, wide, 4); },
       ERROR_INVALID_PARAMETER},
      {"count below -1",
       [&] { return MultiByteToWideChar(936, 0, "a", -2, wide, 4); },
       ERROR_INVALID_PARAMETER},
      {"null input",
       [&] { return MultiByteToWideChar(936, 0, nullptr, 1, wide, 4); },
       ERROR_INVALID_PARAMETER},
      {"null output",
       [&] { return MultiByteToWideChar(936, 0, "a", 1, nullptr, 4); },
       ERROR_INVALID_PARAMETER},
      {"code page",
       [&] { return MultiByteToWideChar(1252, 0, "a", 1, wide, 4); },
       ERROR_INVALID_PARAMETER},
      {"flags",
       [&] { return MultiByteToWideChar(CP_UTF8, 8, "a", 1, wide, 4); },
       ERROR_INVALID_FLAGS},
      {"zero wide count",
       [&] {
         return WideCharToMultiByte(936, 0, u"a", 0, bytes, 4, nullptr,
                                    nullptr);
       },
       ERROR_INVALID_PARAMETER},
      {"null wide output",
       [&] {
         return WideCharToMultiByte(936, 0, u"a", 1, nullptr, 4, nullptr,
                                    nullptr);
       },
       ERROR_INVALID_PARAMETER},
      {"utf-8 default char",
       [&] {
         return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, bytes, 4, "?",
                                    nullptr);
       },
       ERROR_INVALID_PARAMETER},
      {"utf-8 used flag",
       [&] {
         return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, bytes, 4, nullptr,
                                    &used);
       },
       ERROR_INVALID_PARAMETER},
      {"wide flags",
       [&] {
         return WideCharToMultiByte(936, 0x400, u"a", 1, bytes, 4, nullptr,
                                    nullptr);
       },
       ERROR_INVALID_FLAGS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A success leaves the last error alone, so without this reset a value from the previous row
    // could pass for this one's.
    SetLastError(0);
    EXPECT_EQ(c.call(), 0);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

// Where the table maps no character, Windows' default U+30FB; the real
// code page of a system may map the pair (Wine: a private-use unit).
TEST(ProgramText, PairsTheTableLeavesOpenBecomeTheDefault) {
  // A2 E3 is a pair without a character and becomes U+30FB, E3 83 BB in UTF-8; the 81 left at the
  // end has no trail byte and becomes '?'.
  EXPECT_EQ(platform::utf8Text("\xA2\xE3\x81"), "\xE3\x83\xBB?");
}

} // namespace
