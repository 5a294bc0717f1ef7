/*
 * Checks the dates and captions that post names are made of, then the names themselves. The date
 * tests cover parsing, the way back to a day, and which field of a reply is used. The caption test
 * covers white space and the cut, and the last test runs one namer through a whole series of
 * photos.
 */
#include "service/photo_names.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/codepage.h"
#include "service/photo_date.h"
#include "service/photo_save.h"
#include "json/json_document.h"

namespace fotoloom {
namespace {

using platform::utf8Text;
using platform::wideFromUtf8;

// Times are read as UTC+8: midnight on 2016-05-01 is 16:00 UTC the day before, 1462032000. For the
// same reason "1970-01-01" alone falls 28800 seconds before zero and is refused, while 08:00 that
// day is exactly 0.
TEST(PhotoDateTest, ReadsTheServicesDatesInChinasTime) {
  const std::pair<const char *, std::optional<std::int64_t>> cases[] = {
      {"2016-05-01", 1462032000},          // midnight in China
      {"2016-05-01 08:00", 1462060800},    //
      {"2016-05-01T08:00:01", 1462060801}, //
      {"2020-02-29", 1582905600},          // a leap day
      {"1970-01-01 08:00:00", 0},          //
      {"2019-02-29", std::nullopt},        // no leap year
      {"2016-13-01", std::nullopt},
      {"2016-05-01 24:00", std::nullopt},
      {"2016-05-01 08:00:00Z", std::nullopt},
      {"1970-01-01", std::nullopt}, // before 1970 in UTC
      {"Sun May 01 08:00:00 +0800 2016", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &[text, seconds] : cases) {
    EXPECT_EQ(parseServiceDate(text), seconds) << text;
  }
  EXPECT_EQ(serviceDay(1462032000), "2016-05-01");
  // One second before midnight in China is still the day before.
  EXPECT_EQ(serviceDay(1462031999), "2016-04-30");
  // The last second of the leap day.
  EXPECT_EQ(serviceDay(1582905600 + 86399), "2020-02-29");
  EXPECT_EQ(serviceDay(0), "1970-01-01");
}

TEST(PhotoDateTest, TheTimestampComesBeforeTheCreationDate) {
  JsonDocument reply;
  ASSERT_TRUE(reply.parse(
      R"({"p":[{"timestamp":1500000000,"created_at":"2016-05-01"},
               {"timestamp":"1500000001"},
               {"timestamp":"soon","created_at":"2016-05-01"},
               {"timestamp":0,"created_at":"2016-05-01"},
               {"created_at":"yesterday"}, {}]})",
      true));
  // A timestamp counts as a number or as digits in a string. "soon" and 0 fall back to created_at,
  // giving midnight of that day; the last two entries have no usable date.
  const std::optional<std::int64_t> expected[] = {1500000000,   1500000001,
                                                  1462032000,   1462032000,
                                                  std::nullopt, std::nullopt};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(photoDateAt(reply, "p.[" + std::to_string(i) + "]"), expected[i])
        << i;
  }
}

TEST(PhotoNamesTest, CaptionsAreFoldedAndCutOnCharacters) {
  const std::pair<const char *, const char *> cases[] = {
      {"  海边\n\n日落\t ", "海边 日落"},
      {"a\u3000\u00a0b", "a b"},
      {"", ""},
      {" \r\n ", ""},
  };
  for (const auto &[caption, expected] : cases) {
    EXPECT_EQ(utf8Text(nameCaption(wideFromUtf8(caption))), expected)
        << caption;
  }
  // 59 letters and an emoji (two UTF-16 units) make 60 characters whole;
  // a 61st goes.
  const std::string letters(59, 'x');
  EXPECT_EQ(utf8Text(nameCaption(wideFromUtf8(letters + "😀z"))), letters + "😀");
  // A space the cut leaves at the end goes too.
  EXPECT_EQ(utf8Text(nameCaption(wideFromUtf8(letters + " 😀"))), letters);
}

// The expectations share one namer, so their order matters: each name stays taken for those after
// it.
TEST(PhotoNamesTest, EqualNamesAreNumberedInOrderInAnyCase) {
  PostPhotoNamer namer;
  const auto name = [&](const char *picName, const char *caption,
                        std::optional<std::int64_t> date) {
    return utf8Text(namer.nameFor(
        {wideFromUtf8(picName), "", wideFromUtf8(caption), date, {}}));
  };
  EXPECT_EQ(name("a.jpg", "猫", 1462060800), "2016-05-01 猫.jpg");
  // The extension is part of the compared name, so the .gif does not clash with the .jpg.
  EXPECT_EQ(name("b.gif", "猫", 1462060800), "2016-05-01 猫.gif");
  EXPECT_EQ(name("c.jpg", "猫", 1462060800), "2016-05-01 猫 (2).jpg");
  EXPECT_EQ(name("d.JPG", "Cat", 1462060800), "2016-05-01 Cat.JPG");
  // One file on a system that folds the case.
  EXPECT_EQ(name("e.jpg", "cat", 1462060800), "2016-05-01 cat (2).jpg");
  // "CAT.JPG" meets "Cat.JPG" and "CAT (2).JPG" meets "cat (2).jpg", so 3 is the first free
  // number.
  EXPECT_EQ(name("f.JPG", "CAT", 1462060800), "2016-05-01 CAT (3).JPG");
  // Cleaned like every other name; no date, no day.
  EXPECT_EQ(name("g.jpg", "a/b: c?", 1462060800), "2016-05-01 a_b_ c_.jpg");
  // Without the day this is a new name, so it gets no number.
  EXPECT_EQ(name("h.jpg", "猫", std::nullopt), "猫.jpg");
  EXPECT_EQ(name("noext", "狗", 1462060800), "2016-05-01 狗");
  // No caption: the id name, numbered only should a caption have taken it.
  EXPECT_EQ(name("p.jpg", "", 1462060800), "p.jpg");
  // Here the caption "x" takes "x.jpg"; the blank caption next falls back to the id name "x.jpg"
  // and has to be numbered.
  EXPECT_EQ(name("x.jpg", "x", std::nullopt), "x.jpg");
  EXPECT_EQ(name("x.jpg", " ", std::nullopt), "x (2).jpg");
}

} // namespace
} // namespace fotoloom
