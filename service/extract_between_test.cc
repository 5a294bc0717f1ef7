/*
 * Runs extractBetween over a table of short texts, then over one long generated text. Each row
 * goes through the overload that collects pieces, where both the return value and the list are
 * checked, and through the short overload, which has to return the same first piece. Rows with
 * double-byte characters build text and expectation from the same converted constants, so the
 * comparison is byte for byte.
 */
#include "service/extract_between.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"

namespace fotoloom {
namespace {

// `result` alone would be ambiguous when empty: "a()b" yields "" with one empty piece in
// `matches`, while "abc(def" yields "" with no piece.
struct Case {
  // Becomes part of the test's name, so it must be unique and free of spaces.
  const char *name;
  std::string text;
  std::string start;
  std::string end;
  bool all;
  std::string result;
  std::vector<std::string> matches;
};

class ExtractBetweenTest : public testing::TestWithParam<Case> {};

TEST_P(ExtractBetweenTest, GivesThePiecesAndTheFirst) {
  const Case &c = GetParam();
  // The stale entry shows that earlier contents are dropped even when nothing is found.
  std::vector<std::string> matches = {"left over from before"};
  EXPECT_EQ(extractBetween(c.text, c.start, c.end, matches, c.all), c.result);
  EXPECT_EQ(matches, c.matches);
  // This overload stops after one piece, yet it must also agree with the rows where `all` is true,
  // because both modes return the first piece.
  EXPECT_EQ(extractBetween(c.text, c.start, c.end), c.result);
}

// 東 is 0x96 0x7C and 淺 0x9C 0x5C in code page 936: their second bytes are
// "|" and "\".
const std::string kEast = platform::programText("東");
const std::string kShallow = platform::programText("淺");

// In "((a((b)" the start at 1 moves once, to 2, so the piece runs from 3 up to the end marker at
// 7: "a((b". With an empty start marker the second search reports position 1 again, which is not
// beyond the end marker at 3, so the loop ends after "ab".
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractBetweenTest,
    testing::Values(
        Case{"FirstOfTwo", "abc(1)def(2)", "(", ")", false, "1", {"1"}},
        Case{"AllOfTwo", "abc(1)def(2)", "(", ")", true, "1", {"1", "2"}},
        Case{"SecondStartBeforeEnd", "x(a(b)c", "(", ")", false, "b", {"b"}},
        Case{"OnlyOneLaterStartMoves",
             "((a((b)",
             "(",
             ")",
             false,
             "a((b",
             {"a((b"}},
        Case{"StartWithoutEnd", "abc(def", "(", ")", true, "", {}},
        Case{"StartWithoutEndStopsSearch",
             "a(b)c(d",
             "(",
             ")",
             true,
             "b",
             {"b"}},
        Case{"AdjacentMarkers", "a()b", "(", ")", false, "", {""}},
        Case{"CaseSensitive",
             "$config['nick']='x';",
             "$CONFIG['nick']='",
             "'",
             false,
             "",
             {}},
        Case{"PageValue",
             "$CONFIG['oid']='123';$CONFIG['onick']='n';",
             "$CONFIG['oid']='",
             "'",
             false,
             "123",
             {"123"}},
        Case{"EmptyStartIsAtTheBeginning",
             "ab)cd)",
             "",
             ")",
             true,
             "ab",
             {"ab"}},
        Case{"EmptyStartEndAtFirstByte", ")ab", "", ")", false, "", {}},
        Case{"EmptyEndNeverEnds", "a(b)", "(", "", false, "", {}},
        Case{"EmptyText", "", "(", ")", false, "", {}},
        Case{"NoStartMarker", "abc)", "(", ")", false, "", {}},
        Case{"EndBeforeStartOnly", ")(", "(", ")", false, "", {}},
        Case{"LongMarkers", "<<a>><<b>>", "<<", ">>", true, "a", {"a", "b"}},
        Case{"CallbackWrapped",
             "window.STK_1 && STK_1({\"retcode\":50114001});",
             "(",
             ")",
             false,
             "{\"retcode\":50114001}",
             {"{\"retcode\":50114001}"}},
        Case{"ParenthesisInsideStringCuts",
             "cb({\"msg\":\"a)b\"})",
             "(",
             ")",
             false,
             "{\"msg\":\"a",
             {"{\"msg\":\"a"}},
        Case{"NotAtSecondByte", kEast + "|a|", "|", "|", false, "a", {"a"}},
        Case{"EndNotAtSecondByte",
             "|a" + kEast + "b|",
             "|",
             "|",
             false,
             "a" + kEast + "b",
             {"a" + kEast + "b"}},
        Case{"BackslashTrailByte",
             kShallow + "\\x\\",
             "\\",
             "\\",
             true,
             "x",
             {"x"}}),
    [](const testing::TestParamInfo<Case> &info) { return info.param.name; });

TEST(ExtractBetween, LongTextWithManyPiecesKeepsEveryPiece) {
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    // Each bracket follows a two-byte character, so the search has to keep its character alignment
    // across all 2000 rounds.
    text += kEast + "[" + std::to_string(i) + "]";
  }
  std::vector<std::string> matches;
  EXPECT_EQ(extractBetween(text, "[", "]", matches, true), "0");
  ASSERT_EQ(matches.size(), 2000u);
  EXPECT_EQ(matches[1999], "1999");
}

} // namespace
} // namespace fotoloom
