// The command line's words and its config file, read without running a
// command.
#include "app/cli/cli_arguments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/cli_config.h"

namespace fotoloom::cli {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Fixes the language, so the error texts expected below do not depend on the machine's settings.
Parsed parse(const std::vector<std::string_view> &words) {
  return parseArguments(words, Language::english);
}

TEST(CliArguments, OptionsTakeTheirValueEitherWayAndSizesEitherName) {
  struct Case {
    std::vector<std::string_view> words;
    std::vector<int> albums;
    std::string size;
    std::string dest;
  };
  // The second case shows that a number after "--album=1" joins the list and that a repeated
  // --album adds to it, in the order typed. An empty size or dest is expected where none was
  // given: the defaults are filled in later, by mergeSettings, not by the parser.
  const Case cases[] = {
      {{"download", "p", "--album=3"}, {3}, "", ""},
      {{"download", "p", "--album=1", "4", "--album", "2"}, {1, 4, 2}, "", ""},
      {{"download", "p", "--album", "5", "--size=超清"}, {5}, "large", ""},
      {{"download", "p", "--album", "5", "--size", "高清"}, {5}, "mw1024", ""},
      {{"download", "p", "--album", "5", "--size=标清"}, {5}, "mw690", ""},
      {{"download", "p", "--album", "5", "--size", "缩略"},
       {5},
       "thumb300",
       ""},
      {{"download", "p", "--album", "5", "--size=thumb300", "--dest=/a b"},
       {5},
       "thumb300",
       "/a b"},
  };
  for (const Case &c : cases) {
    // Names the failing command line, since the cases share the same expectations.
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Parsed parsed = parse(c.words);
    // A fatal check: an unexpected error ends the whole test, because the fields after it would
    // mean little.
    ASSERT_THAT(parsed.error, IsEmpty());
    EXPECT_EQ(parsed.arguments.profile, "p");
    EXPECT_EQ(parsed.arguments.albums, c.albums);
    EXPECT_EQ(parsed.arguments.size, c.size);
    EXPECT_EQ(parsed.arguments.dest, c.dest);
  }
}

TEST(CliArguments, CommandsAndTheFlagsThatStandAnywhere) {
  struct Case {
    std::vector<std::string_view> words;
    Command command;
    Verbosity verbosity;
    bool version;
  };
  // The flags stand before, between and after the other words, and the command is still found.
  // "login --version" expects Command::none, because read() returns for --version before it looks
  // up a command.
  const Case cases[] = {
      {{"logout"}, Command::logout, Verbosity::normal, false},
      {{"-q", "logout"}, Command::logout, Verbosity::quiet, false},
      {{"backup", "--verbose"}, Command::backup, Verbosity::verbose, false},
      {{"backup", "--size=mw690", "-v", "--no-wait"},
       Command::backup,
       Verbosity::verbose,
       false},
      {{"albums", "--quiet", "p"}, Command::albums, Verbosity::quiet, false},
      {{"--version"}, Command::none, Verbosity::normal, true},
      {{"-v", "--version"}, Command::none, Verbosity::verbose, true},
      {{"login", "--version"}, Command::none, Verbosity::normal, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    const Parsed parsed = parse(c.words);
    ASSERT_THAT(parsed.error, IsEmpty());
    EXPECT_EQ(parsed.arguments.command, c.command);
    EXPECT_EQ(parsed.arguments.verbosity, c.verbosity);
    EXPECT_EQ(parsed.arguments.version, c.version);
  }
}

TEST(CliArguments, BadUseSaysWhy) {
  struct Case {
    std::vector<std::string_view> words;
    std::string error;
  };
  // Three groups: values that are empty or not understood, a misspelt name that merely begins like
  // --size, and words or options that exist but not for that command. "--all", for example,
  // belongs to download and is unknown to backup.
  const Case cases[] = {
      {{"download", "p", "--album="}, "option needs a value: --album"},
      {{"download", "p", "--album=x"}, "not an album number: x"},
      {{"download", "p", "--all", "--size=巨大"}, "unknown size"},
      {{"download", "p", "--all", "--size="}, "option needs a value: --size"},
      {{"download", "p", "--all", "--dest="}, "option needs a value: --dest"},
      {{"download", "p", "--all", "--sizes=large"}, "unknown option: --sizes"},
      {{"logout", "p"}, "unexpected argument: p"},
      {{"backup", "p"}, "unexpected argument: p"},
      {{"backup", "--all"}, "unknown option: --all"},
      {{"login", "--dest=x"}, "unknown option: --dest=x"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    // Only a part is compared, so "unknown size" also matches a message that goes on with the
    // accepted names or the value given.
    EXPECT_THAT(parse(c.words).error, HasSubstr(c.error));
  }
}

TEST(CliConfig, ReadsStringsListsAndComments) {
  // One text gathers the accepted forms: escaped quotes inside double quotes, a comment after a
  // value, no blanks around '=', single quotes, and a list over several lines with a bare number,
  // a comment and a comma after its last item.
  const ConfigRead read =
      parseConfig("# nightly\n"
                  "dest = \"/srv/weibo \\\"backup\\\"\"  # where\n"
                  "\n"
                  "size='超清'\n"
                  "names = 'post'\n"
                  "profiles = [\"https://weibo.com/u/1\", 22,\n"
                  "  'https://weibo.com/u/3', # the third\n"
                  "]\n",
                  "config.toml", Language::english);
  ASSERT_THAT(read.error, IsEmpty());
  EXPECT_THAT(read.warnings, IsEmpty());
  EXPECT_EQ(read.config.dest, "/srv/weibo \"backup\"");
  // The config file takes the window's size names too, and the result holds the service's name for
  // '超清'.
  EXPECT_EQ(read.config.size, "large");
  EXPECT_EQ(read.config.names, PhotoNaming::post);
  // The unquoted 22 arrives as text like the quoted items, so a profile can be given as a plain
  // number.
  EXPECT_THAT(read.config.profiles, ElementsAre("https://weibo.com/u/1", "22",
                                                "https://weibo.com/u/3"));
  EXPECT_THAT(
      parseConfig("profiles = [ ]\n", "c", Language::english).config.profiles,
      IsEmpty());
}

TEST(CliConfig, UnknownKeysWarnMalformedLinesFailWithTheirNumber) {
  const ConfigRead unknown = parseConfig("size = \"mw690\"\ncolour = \"red\"\n",
                                         "/c/config.toml", Language::english);
  EXPECT_THAT(unknown.error, IsEmpty());
  // Compares the complete list: exactly one warning, with the file's path as it was passed in.
  EXPECT_THAT(unknown.warnings,
              ElementsAreArray({"/c/config.toml:2: unknown key, ignored: "
                                "colour"}));
  EXPECT_EQ(unknown.config.size, "mw690");

  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"dest = \"/a\"\njust words\n", "c:2: not a key = value line"},
      {"[section]\n", "c:1: not a key = value line"},
      {"\n\ndest = /a\n", "c:3: bad value for dest"},
      {"dest = \"/a\n", "c:1: bad value for dest"},
      {"dest = \"/a\" trailing\n", "c:1: bad value for dest"},
      {"dest = \"\\q\"\n", "c:1: bad value for dest"},
      {"size = \"huge\"\n", "c:1: unknown size"},
      {"names = \"caption\"\n", "c:1: unknown naming"},
      {"dest = '/a'\ndest = '/b'\n", "c:2: the key is given twice: dest"},
      {"profiles = \"p\"\n", "c:1: bad value for profiles"},
      {"profiles = [\"a\" \"b\"]\n", "c:1: bad value for profiles"},
      {"profiles = [\"a\",\n\"b\"\n", "c:1: the list has no closing ]"},
      {"profiles = [\"a\"] x\n", "c:1: bad value for profiles"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_THAT(parseConfig(c.text, "c", Language::english).error,
                HasSubstr(c.error));
  }
  // The file and line prefix is the same in both languages; only the reason after it is
  // translated.
  EXPECT_THAT(parseConfig("x y\n", "c", Language::chinese).error,
              HasSubstr("c:1: 不是 键 = 值 的一行"));
}

} // namespace
} // namespace fotoloom::cli
