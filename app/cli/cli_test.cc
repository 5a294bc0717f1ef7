// fotoloom-cli end to end against the demo service: the executable runs as
// a child with its output in files. Registered twice, with a secret store of
// its own and with none (FOTOLOOM_SECRET_STORE).
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "testing/child_process.h"
#include "testing/demo_service.h"
#include "testing/test_files.h"
#include "json/json_document.h"

namespace fotoloom::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// An unset variable and any value other than exactly "present" count as having no store; tests
// that need a saved session then skip themselves.
bool storePresent() {
  const char *mode = std::getenv("FOTOLOOM_SECRET_STORE");
  return mode != nullptr && std::string_view(mode) == "present";
}

// One finished run. The code stays -1 until the child has been waited for, a value none of the
// tests expects.
struct CliResult {
  int code = -1;
  std::string out;
  std::string err;
  // Splits at "\n" without inventing a last empty line: "a\n" gives one line, "a\nb" two and an
  // empty text none. The tests for a single message on stderr count on this.
  std::vector<std::string> errLines() const {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < err.size()) {
      const auto end = err.find('\n', start);
      lines.push_back(err.substr(start, end - start));
      // A last line without "\n" has to end the loop here, because npos + 1 would wrap to 0 and
      // start over.
      start = end == std::string::npos ? err.size() : end + 1;
    }
    return lines;
  }
};

// The program's text with its lines ended by "\n": on Windows the C
// runtime ends each line written to a file with "\r\n", as Windows
// programs do. A "\r" of its own (a line redrawn in place) stays.
std::string withNewlines(std::string text) {
#ifdef _WIN32
  // Erasing the "\r" leaves `at` on the "\n", so the search goes on from there and takes only one
  // "\r" for each line end.
  for (auto at = text.find("\r\n"); at != std::string::npos;
       at = text.find("\r\n", at))
    text.erase(at, 1);
#endif
  return text;
}

// Changes to the test's environment for one run of the program.
using Environment =
    std::vector<std::pair<std::string, std::optional<std::string>>>;

// One demo service serves the whole suite, while each test gets its own folder, an empty request
// log and the two-poll sign-in. A session saved by logIn() belongs to the program, not to the
// folder, so deleting the folder does not sign out.
class CliTest : public ::testing::Test {
protected:
  // A fatal assertion leaves only this function, so SetUp checks the pointer again before it uses
  // the service.
  static void SetUpTestSuite() {
    service_ = testing::DemoService::start("{}", "large");
    ASSERT_NE(service_, nullptr);
    service_->pointProgramHere();
  }
  static void TearDownTestSuite() { service_.reset(); }

  void SetUp() override {
    ASSERT_NE(service_, nullptr);
    folder_ = testing::makeTempFolder("fotoloom-cli-test");
    // Tests that set knobs of their own do so after logIn(), so their sign-in still runs under
    // this setting.
    service_->setKnobs(R"({"confirm_after_polls": 2})");
    service_->clearRequests();
  }
  // With an error_code, remove_all reports a file it cannot delete instead of throwing, and a
  // leftover folder does not fail the test.
  void TearDown() override {
    std::error_code error;
    fs::remove_all(folder_, error);
  }

  // Runs fotoloom-cli with `words`, standard input empty and the output
  // in files (so never a terminal), in Chinese unless `environment` says
  // otherwise.
  CliResult run(const std::vector<std::string> &words,
                const Environment &environment = {}) const {
    // userLanguage() reads LC_ALL and LC_MESSAGES before LANG, so both are taken out here;
    // otherwise the developer's own locale would decide the language of the expected texts.
    testing::ChildSetup setup{.emptyInput = true,
                              .output = folder_ / "out.txt",
                              .errors = folder_ / "err.txt",
                              .environment = {{"LC_ALL", std::nullopt},
                                              {"LC_MESSAGES", std::nullopt},
                                              {"LANG", "zh_CN.UTF-8"}}};
    // The caller's entries come after the defaults, and the tests rely on the later one winning:
    // {"LANG", "C"} has to replace zh_CN.UTF-8.
    setup.environment.insert(setup.environment.end(), environment.begin(),
                             environment.end());
    // FOTOLOOM_CLI must hold the path of the executable, since a std::string cannot be built from
    // a null pointer.
    std::vector<std::string> arguments{std::getenv("FOTOLOOM_CLI")};
    arguments.insert(arguments.end(), words.begin(), words.end());
    testing::ChildProcess child(arguments, setup);
    CliResult result;
    // The output files are complete only once the child has ended, so they are read after the
    // wait. The next run() uses the same two names, which is why their text is kept in the result.
    result.code = child.wait();
    result.out = withNewlines(testing::readFileBytes(setup.output));
    result.err = withNewlines(testing::readFileBytes(setup.errors));
    return result;
  }

  // The address contains the service's own site, so it fits only while the program points at
  // service_. Some tests pass the bare id instead, which the program accepts too.
  std::string profile() const { return service_->mainSite() + "/u/1234567890"; }

  // Signs in through the command line (the demo confirms after two polls).
  void logIn() const {
    // A failed assertion returns from this helper only; the calling test continues and then fails
    // at its own checks.
    const CliResult login = run({"login"});
    ASSERT_EQ(login.code, 0) << login.out << login.err;
  }

  static std::unique_ptr<testing::DemoService> service_;
  fs::path folder_;
};

std::unique_ptr<testing::DemoService> CliTest::service_;

// Holds with and without a secret store: a missing session and a missing store both end in code 3
// with one line on stderr.
TEST_F(CliTest, WithoutASavedSessionAlbumsAndDownloadExit3BeforeAnyRequest) {
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"albums", profile()},
        std::vector<std::string>{"download", profile(), "--all"}}) {
    const CliResult result = run(words);
    EXPECT_EQ(result.code, 3) << words[0];
    EXPECT_EQ(result.errLines().size(), 1u) << result.err;
    EXPECT_TRUE(result.out.empty()) << result.out;
  }
  // SetUp emptied the log, so an empty one here shows that the session is checked before anything
  // is sent.
  EXPECT_TRUE(service_->requests().empty());
}

TEST_F(CliTest, BadUsageExits2WithOneLineOnStderr) {
  // No case signs in first, yet each expects 2 and not 3: the words, the size and the destination
  // folder are all judged before the saved session is looked for.
  const std::vector<std::vector<std::string>> cases = {
      {"frob"},
      {"albums"},
      {"albums", "x", "--frob"},
      {"albums", "x", "y"},
      {"login", "--json"},
      {"download", "x"},
      {"download", "x", "--all", "--liked"},
      {"download", "x", "--album"},
      {"download", "x", "--album", "zero"},
      {"download", "x", "--all", "--size", "huge"},
      {"download", "x", "--all", "--dest"},
      {"download", "x", "--all", "--dest", "/nonexistent/folder"},
  };
  for (const std::vector<std::string> &words : cases) {
    const CliResult result = run(words);
    EXPECT_EQ(result.code, 2) << words.back();
    EXPECT_EQ(result.errLines().size(), 1u) << result.err;
  }
  EXPECT_TRUE(service_->requests().empty());
  // The empty command line stands outside the loop, whose message calls words.back(), which needs
  // at least one word. Only its exit code is checked.
  EXPECT_EQ(run({}).code, 2);
}

TEST_F(CliTest, HelpForEachCommandInTheUsersLanguage) {
  for (const std::string command : {"login", "albums", "download"}) {
    const CliResult chinese = run({command, "--help"});
    EXPECT_EQ(chinese.code, 0);
    EXPECT_THAT(chinese.out, HasSubstr("用法: fotoloom-cli " + command));
    const CliResult english = run({command, "--help"}, {{"LANG", "C"}});
    EXPECT_EQ(english.code, 0);
    EXPECT_THAT(english.out, HasSubstr("usage: fotoloom-cli " + command));
  }
  // "en_GB.UTF-8" is English by its first two letters. In the next check LC_ALL=C outranks the
  // Chinese LANG that run() sets, and the error text follows the same choice as the help.
  EXPECT_THAT(run({"--help"}, {{"LANG", "en_GB.UTF-8"}}).out,
              HasSubstr("exit codes"));
  EXPECT_THAT(run({"frob"}, {{"LC_ALL", "C"}}).err,
              HasSubstr("unknown command: frob"));
}

TEST_F(CliTest, LoginDrawsTheCodeAndKeepsTheSessionForAlbums) {
  const CliResult login = run({"login"});
  ASSERT_EQ(login.code, 0) << login.out << login.err;
  // The code in half blocks, its picture's path, the states as lines.
  EXPECT_THAT(login.out, HasSubstr("\u2580"));
  EXPECT_THAT(login.out, HasSubstr("二维码图片: "));
  EXPECT_THAT(login.out, HasSubstr("qrcode.png"));
  EXPECT_THAT(login.out, HasSubstr("已成功登录: 演示账号"));
  EXPECT_GE(service_->requests().size(), 4u);
  // Without a store the sign-in itself succeeds with code 0 and a warning on stderr, but the next
  // process finds no session and ends with 3. The rest of the test needs a saved one.
  if (!storePresent()) {
    EXPECT_THAT(login.err, HasSubstr("登录仅在本次运行有效"));
    EXPECT_EQ(run({"albums", profile()}).code, 3);
    return;
  }
  EXPECT_THAT(login.out, HasSubstr("登录已保存在系统密钥环中"));

  const CliResult table = run({"albums", profile()});
  ASSERT_EQ(table.code, 0) << table.err;
  // The leading "\n" ties the match to the start of a row, and " +" allows for whatever padding
  // the columns get.
  EXPECT_THAT(table.out, ContainsRegex("\n1 +微博配图 +40 +2014-07-26\n"));
  EXPECT_THAT(table.out, ContainsRegex("\n2 +头像相册 +3 +2013-02-11\n"));
  // The emoji, which code page 936 lacks, is printed whole.
  EXPECT_THAT(table.out, HasSubstr("旅行: 2014/夏 🌊"));
  // The liked photos come after the three albums, so their number is 4, and they show "-" where
  // the albums have a date.
  EXPECT_THAT(table.out, ContainsRegex("\n4 +我赞过的 +21 +-\n"));

  // Under LANG=C the program's own texts turn English, but names from the service must come
  // through unchanged.
  const CliResult json =
      run({"albums", "1234567890", "--json"}, {{"LANG", "C"}});
  ASSERT_EQ(json.code, 0) << json.err;
  JsonDocument document;
  ASSERT_TRUE(document.parse(json.out, true)) << json.out;
  EXPECT_EQ(document.getString("owner.nick"), "样例用户");
  // The liked photos are not in the array: it has 3 entries, while liked.number continues the
  // count with 4. Indexes start at 0 and numbers at 1, so albums.[1] has number 2.
  EXPECT_EQ(document.getCount("albums"), 3);
  EXPECT_EQ(document.getString("albums.[0].name"), "微博配图");
  EXPECT_THAT(json.out, HasSubstr(R"("name":"旅行: 2014/夏 🌊")"));
  EXPECT_EQ(document.getInteger("albums.[0].photos"), 40);
  EXPECT_EQ(document.getInteger("albums.[1].number"), 2);
  EXPECT_EQ(document.getInteger("liked.photos"), 21);
  EXPECT_EQ(document.getInteger("liked.number"), 4);
}

TEST_F(CliTest, DownloadSavesTheAlbumByteForByteWithPlainProgress) {
  if (!storePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  // A destination whose name code page 936 lacks.
  const fs::path dest = folder_ / fs::path(u8"backup😀");
  // The folder is made before the run, as a destination that cannot be used ends with code 2.
  fs::create_directory(dest);
  // One --album takes several numbers, given here out of order.
  const CliResult result =
      run({"download", profile(), "--album", "2", "1", "--size", "large",
           "--dest", testing::utf8Text(dest)});
  ASSERT_EQ(result.code, 0) << result.out << result.err;
  const fs::path owner = dest / testing::utf8Path("样例用户");
  for (const auto &[album, count] :
       {std::pair<std::string, std::size_t>{"微博配图", 40},
        std::pair<std::string, std::size_t>{"头像相册", 3}}) {
    // The album's photos; the folder's hidden index is no photo.
    std::set<std::string> names =
        testing::filesIn(owner / testing::utf8Path(album));
    // Without this the index file would be counted and then compared with a photo the service does
    // not have.
    std::erase_if(
        names, [](const std::string &name) { return name.starts_with('.'); });
    EXPECT_EQ(names.size(), count) << album;
    for (const std::string &name : names) {
      EXPECT_EQ(testing::readFileBytes(owner / testing::utf8Path(album) /
                                       testing::utf8Path(name)),
                service_->exportedPhoto(name, "large"))
          << name;
    }
  }
  // Not a terminal: lines, never a bar redrawn in place.
  EXPECT_THAT(result.out, HasSubstr("微博配图: 40/40 张"));
  EXPECT_THAT(result.out, HasSubstr("头像相册: 3/3 张"));
  // ProgressDisplay starts each redraw on a terminal with "\r" and an escape sequence, so neither
  // may appear in a file. The "\r" of Windows line ends is already gone through withNewlines().
  EXPECT_THAT(result.out, Not(HasSubstr("\r")));
  EXPECT_THAT(result.out, Not(HasSubstr("\x1b")));
  EXPECT_THAT(result.out, HasSubstr(testing::utf8Text(owner)));
  EXPECT_TRUE(result.err.empty()) << result.err;
}

// The photo requests the service saw since the last clear.
std::size_t photoRequests(const testing::DemoService &service) {
  // Only paths under "/large/" count, so a test using this must download with --size large, or it
  // would see 0 whatever was fetched.
  std::size_t count = 0;
  for (const auto &request : service.requests())
    count += request.role == "image" && request.path.starts_with("/large/");
  return count;
}

TEST_F(CliTest, ARerunFetchesNothingThatIsThere) {
  if (!storePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  const std::vector<std::string> words = {
      "download", profile(), "--album", "2",
      "--size",   "large",   "--dest",  testing::utf8Text(folder_)};
  const CliResult first = run(words);
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  const fs::path album = folder_ / testing::utf8Path("样例用户/头像相册");
  const std::set<std::string> saved = testing::filesIn(album);
  // Drops the requests of the sign-in and the first run, so the count below belongs to the rerun
  // alone.
  service_->clearRequests();
  const CliResult rerun = run(words);
  EXPECT_EQ(rerun.code, 0) << rerun.out << rerun.err;
  // Only photos must not be fetched again; the rerun may still ask for the profile and the lists.
  EXPECT_EQ(photoRequests(*service_), 0u);
  EXPECT_EQ(testing::filesIn(album), saved);
  // Photos already on disk count as done, so the rerun reports 3/3 and not 0/3.
  EXPECT_THAT(rerun.out, HasSubstr("头像相册: 3/3 张"));
}

// The service throttles the first photo request: the whole download waits
// (the real back-off, some 30 s), says so in its lines, and still ends with
// every photo.
TEST_F(CliTest, AThrottledRunWaitsAndStillSavesEveryPhoto) {
  if (!storePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  // Set after logIn(), so that the sign-in is not touched. The album list shrinks to one album
  // with three known names, which makes it number 1 for the command below.
  service_->setKnobs(R"({"albums": [{"caption": "小相册", "photos": 3,
      "names": ["a.png", "b.png", "c.png"]}],
      "throttle": [{"role": "image", "path": "/large/", "status": 429, "first": 1,
                    "retry_after": "1"}]})");
  const CliResult result =
      run({"download", "1234567890", "--album", "1", "--size", "large",
           "--dest", testing::utf8Text(folder_)});
  EXPECT_EQ(result.code, 0) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("请求受限,等待"));
  const fs::path album = folder_ / testing::utf8Path("样例用户/小相册");
  // Comparing bytes, not just names, also rules out that the body of the throttled answer was
  // saved as a photo.
  for (const char *name : {"a.png", "b.png", "c.png"}) {
    EXPECT_EQ(testing::readFileBytes(album / name),
              service_->exportedPhoto(name, "large"))
        << name;
  }
}

TEST_F(CliTest, APhotoThatFailsExits1AndKeepsTheOthers) {
  if (!storePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  // The failing photo is the middle one, so a saved c.png shows that the run went on after the
  // failure.
  service_->setKnobs(R"({"albums": [{"caption": "小相册", "photos": 3,
      "names": ["a.png", "b.png", "c.png"]}],
      "photo_faults": {"b.png": "status404"}})");
  const CliResult result =
      run({"download", "1234567890", "--album", "1", "--size", "large",
           "--dest", testing::utf8Text(folder_)},
          {{"LANG", "C"}});
  EXPECT_EQ(result.code, 1) << result.out << result.err;
  const fs::path album = folder_ / testing::utf8Path("样例用户/小相册");
  EXPECT_EQ(testing::readFileBytes(album / "a.png"),
            service_->exportedPhoto("a.png", "large"));
  EXPECT_EQ(testing::readFileBytes(album / "c.png"),
            service_->exportedPhoto("c.png", "large"));
  EXPECT_FALSE(fs::exists(album / "b.png"));
  EXPECT_THAT(result.err, HasSubstr("photos that failed"));
  // The failure summary ends in ": " and is followed by the count, a comma and the folder, so this
  // matches exactly one failed photo.
  EXPECT_THAT(result.err, HasSubstr(": 1, "));
  EXPECT_THAT(result.out, Not(HasSubstr("all done")));
}

TEST_F(CliTest, ADeadSessionExits3AndIsForgotten) {
  if (!storePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  // The session is saved while still good and dies on the service's side only, so the program
  // learns of it from an answer.
  service_->setKnobs(R"({"session_expired": true})");
  const CliResult dead =
      run({"download", profile(), "--liked"}, {{"LANG", "C"}});
  EXPECT_EQ(dead.code, 3);
  ASSERT_EQ(dead.errLines().size(), 1u) << dead.err;
  EXPECT_THAT(dead.err, HasSubstr("session has expired"));
  // Forgotten: the next run asks nothing of the service.
  service_->clearRequests();
  // Code 3 alone would also fit a session that was tried and refused again; the empty log below
  // shows that nothing was left to try.
  EXPECT_EQ(run({"albums", profile()}).code, 3);
  EXPECT_TRUE(service_->requests().empty());
}

TEST_F(CliTest, AServiceThatIsDownExits4AndKeepsTheSession) {
  if (!storePresent())
    GTEST_SKIP() << "needs a saved session";
  // A second service is started for this test, so that it can be shut down while the shared one
  // stays up for the others.
  std::unique_ptr<testing::DemoService> gone =
      testing::DemoService::start(R"({"confirm_after_polls": 1})");
  ASSERT_NE(gone, nullptr);
  gone->pointProgramHere();
  // The address has to be taken before the reset below destroys the object.
  const std::string address = gone->mainSite() + "/u/1234567890";
  const CliResult login = run({"login"});
  EXPECT_EQ(login.code, 0) << login.err;
  gone.reset(); // its ports close; the program still points there
  // The second attempt is the real check: had the first failure deleted the session, it would end
  // with 3 instead of 4.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const CliResult result = run({"albums", address});
    EXPECT_EQ(result.code, 4) << result.err;
    EXPECT_EQ(result.errLines().size(), 1u) << result.err;
  }
  // Later tests expect the program to point at the shared service. The checks since the switch are
  // all EXPECT, so a failed one does not skip this line.
  service_->pointProgramHere();
}

TEST_F(CliTest, AnUnreachableLoginHostExits4) {
  // The hosts are changed for this one child only, so nothing has to be pointed back afterwards.
  // No saved session is needed, so the test runs with and without a store.
  const CliResult result =
      run({"login"}, {{"FOTOLOOM_LOGIN_HOST", "127.0.0.1:9"},
                      {"FOTOLOOM_MAIN_SITE", "127.0.0.1:9"}});
  EXPECT_EQ(result.code, 4);
  EXPECT_EQ(result.errLines().size(), 1u) << result.err;
}

} // namespace
} // namespace fotoloom::cli
