// fotoloom-cli end to end against the demo service: the executable runs as
// a child with its output in files, for what only the real process shows:
// its exit codes, the locale it reads, help and bad usage, and one sign-in
// and download. Registered twice, with a secret store of its own and with
// none (FOTOLOOM_SECRET_STORE).
#include <chrono>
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
#include "testing/command_output.h"
#include "testing/demo_service.h"
#include "testing/environment.h"
#include "testing/test_files.h"
#include "testing/wait.h"

namespace fotoloom::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

using testing::secretStorePresent;

using CliResult = testing::CommandOutput;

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
    const testing::ChildSetup setup = setupFor(environment);
    testing::ChildProcess child(commandLine(words), setup);
    return resultOf(child, setup);
  }

  testing::ChildSetup setupFor(const Environment &environment = {}) const {
    testing::ChildSetup setup{
        .emptyInput = true,
        .output = folder_ / "out.txt",
        .errors = folder_ / "err.txt",
        .environment = {{"LC_ALL", std::nullopt},
                        {"LC_MESSAGES", std::nullopt},
                        {"LANG", "zh_CN.UTF-8"},
                        {testing::userStateVariable(),
                         testing::utf8Text(folder_ / "state")}}};
    setup.environment.insert(setup.environment.end(), environment.begin(),
                             environment.end());
    return setup;
  }

  static std::vector<std::string>
  commandLine(const std::vector<std::string> &words) {
    std::vector<std::string> arguments{std::getenv("FOTOLOOM_CLI")};
    arguments.insert(arguments.end(), words.begin(), words.end());
    return arguments;
  }

  static CliResult resultOf(testing::ChildProcess &child,
                            const testing::ChildSetup &setup) {
    CliResult result;
    result.code = child.wait();
    result.out = withNewlines(testing::readFileBytes(setup.output));
    result.err = withNewlines(testing::readFileBytes(setup.errors));
    return result;
  }

  // The address contains the service's own site, so it fits only while the program points at
  // service_. Some tests pass the bare id instead, which the program accepts too.
  std::string profile() const { return service_->mainSite() + "/u/1234567890"; }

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
      {"download", "x", "--all", "--names", "caption"},
      {"download", "x", "--all", "--names"},
      // A file in the way: the folder cannot be made.
      {"download", "x", "--all", "--dest", "/dev/null/folder"},
  };
  for (const std::vector<std::string> &words : cases) {
    const CliResult result = run(words);
    EXPECT_EQ(result.code, 2) << words.back();
    EXPECT_EQ(result.errLines().size(), 1u) << result.err;
  }
  EXPECT_TRUE(service_->requests().empty());
  // No command, perhaps only a flag: the whole usage, as written for a person.
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{}, std::vector<std::string>{"-v"}}) {
    const CliResult bare = run(words);
    EXPECT_EQ(bare.code, 2);
    EXPECT_TRUE(bare.err.starts_with("用法: fotoloom-cli")) << bare.err;
  }
}

TEST_F(CliTest, HelpForEachCommandInTheUsersLanguage) {
  for (const std::string command :
       {"login", "logout", "albums", "download", "backup"}) {
    const CliResult chinese = run({command, "--help"});
    EXPECT_EQ(chinese.code, 0);
    EXPECT_THAT(chinese.out, HasSubstr("用法: fotoloom-cli " + command));
    const CliResult english = run({command, "--help"}, {{"LANG", "C"}});
    EXPECT_EQ(english.code, 0);
    EXPECT_THAT(english.out, HasSubstr("usage: fotoloom-cli " + command));
  }
  EXPECT_THAT(run({"--help"}, {{"LANG", "en_GB.UTF-8"}}).out,
              HasSubstr("exit codes"));
  EXPECT_THAT(run({"frob"}, {{"LC_ALL", "C"}}).err,
              HasSubstr("unknown command: frob"));
}

// --version names the program's version and the libraries beneath it, one
// line each, wherever it stands and whatever else is given.
TEST_F(CliTest, VersionNamesTheProgramAndItsLibraries) {
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"--version"},
        std::vector<std::string>{"-q", "download", "--version", "x"}}) {
    const CliResult result = run(words);
    EXPECT_EQ(result.code, 0);
    EXPECT_TRUE(result.err.empty()) << result.err;
    const std::vector<std::string> lines = result.outLines();
    ASSERT_EQ(lines.size(), 3u) << result.out;
    EXPECT_EQ(lines[0],
              std::string("fotoloom-cli ") + std::getenv("FOTOLOOM_VERSION"));
    // (gtest's regular expressions on Windows know no brackets.)
    EXPECT_TRUE((lines[1].starts_with("libcurl ") &&
                 lines[1].find(", OpenSSL ") != std::string::npos) ||
                lines[1] == "WinHTTP (Windows)")
        << lines[1];
    EXPECT_TRUE(
        (lines[2].starts_with("libsecret ") &&
         lines[2].find_first_not_of("0123456789.", 10) == std::string::npos) ||
        lines[2] == "Credential Manager (Windows)")
        << lines[2];
  }
  EXPECT_TRUE(service_->requests().empty());
}

// The one run of the real executable against the service: the sign-in in
// the terminal's lines, then a download into a folder whose name code page
// 936 lacks, with its progress as plain lines since the output is a file.
// The commands' other outcomes are cli_commands_test's, in its own process.
TEST_F(CliTest, LoginThenDownloadEndToEnd) {
  const CliResult login = run({"login"});
  ASSERT_EQ(login.code, 0) << login.out << login.err;
  EXPECT_THAT(login.out, HasSubstr("\u2580"));
  EXPECT_THAT(login.out, HasSubstr("已成功登录: 演示账号"));
  if (!secretStorePresent()) {
    EXPECT_THAT(login.err, HasSubstr("登录仅在本次运行有效"));
    EXPECT_EQ(run({"albums", profile()}).code, 3);
    return;
  }
  EXPECT_THAT(login.out, HasSubstr("登录已保存在系统密钥环中"));

  const fs::path dest = folder_ / fs::path(u8"backup😀");
  fs::create_directory(dest);
  const CliResult result = run({"download", profile(), "--album", "2", "--size",
                                "large", "--dest", testing::utf8Text(dest)});
  ASSERT_EQ(result.code, 0) << result.out << result.err;
  const fs::path owner = dest / testing::utf8Path("样例用户");
  const fs::path album = owner / testing::utf8Path("头像相册");
  std::set<std::string> names = testing::filesIn(album);
  std::erase_if(names,
                [](const std::string &name) { return name.starts_with('.'); });
  EXPECT_EQ(names.size(), 3u);
  for (const std::string &name : names) {
    EXPECT_EQ(testing::readFileBytes(album / testing::utf8Path(name)),
              service_->exportedPhoto(name, "large"))
        << name;
  }
  // Not a terminal: lines, never a bar redrawn in place.
  EXPECT_THAT(result.out, HasSubstr("头像相册: 3/3 张"));
  EXPECT_THAT(result.out, Not(HasSubstr("\r")));
  EXPECT_THAT(result.out, Not(HasSubstr("\x1b")));
  EXPECT_THAT(result.out, HasSubstr(testing::utf8Text(owner)));
  EXPECT_TRUE(result.err.empty()) << result.err;
}

// The photos in an album folder, without the program's hidden files.
std::set<std::string> photosIn(const fs::path &album) {
  std::set<std::string> names = testing::filesIn(album);
  std::erase_if(names,
                [](const std::string &name) { return name.starts_with('.'); });
  return names;
}

// Ctrl-C halfway through an album: the photos saved so far stay whole and
// in the index, no temporary file is left, one line says how many were
// kept, and the rerun asks the service only for the others.
TEST_F(CliTest, CtrlCKeepsTheSavedPhotosForTheRerun) {
  if (!secretStorePresent())
    GTEST_SKIP() << "the download needs a saved session";
  ASSERT_EQ(run({"login"}).code, 0);
  constexpr int kPhotos = 64;
  service_->setKnobs(R"({"albums": [{"caption": "a", "photos": 64}],
                         "photo_delay_ms": 40})");
  const fs::path dest = folder_ / "backup";
  fs::create_directory(dest);
  const std::vector<std::string> words{
      "download", profile(), "--album", "1",
      "--size",   "large",   "--dest",  testing::utf8Text(dest)};
  const fs::path album = dest / testing::utf8Path("样例用户") / "a";
  const testing::ChildSetup setup = setupFor();
  CliResult stopped;
  {
    testing::ChildProcess child(commandLine(words), setup);
    ASSERT_TRUE(testing::waitUntil(
        [&] { return photosIn(album).size() >= kPhotos / 4; },
        std::chrono::seconds(60)));
    ASSERT_TRUE(child.interrupt());
    stopped = resultOf(child, setup);
  }
  EXPECT_EQ(stopped.code, 130) << stopped.out << stopped.err;
  const std::set<std::string> kept = photosIn(album);
  EXPECT_GE(kept.size(), static_cast<std::size_t>(kPhotos / 4));
  EXPECT_LT(kept.size(), static_cast<std::size_t>(kPhotos));
  EXPECT_THAT(stopped.errLines(),
              ::testing::Contains("fotoloom-cli: 已中断: 已保存 " +
                                  std::to_string(kept.size()) +
                                  " 张; 再次运行即可继续"))
      << stopped.err;
  for (const std::string &name : testing::filesIn(album))
    EXPECT_FALSE(name.ends_with(".tmp")) << name;
  for (const std::string &name : kept)
    EXPECT_EQ(testing::readFileBytes(album / testing::utf8Path(name)),
              service_->exportedPhoto(name, "large"))
        << name;

  service_->setKnobs(R"({"albums": [{"caption": "a", "photos": 64}]})");
  service_->clearRequests();
  const CliResult rerun = run(words);
  ASSERT_EQ(rerun.code, 0) << rerun.out << rerun.err;
  std::size_t fetched = 0;
  for (const auto &request : service_->requests()) {
    if (request.role != "image")
      continue;
    ++fetched;
    const std::string name = request.path.substr(request.path.rfind('/') + 1);
    EXPECT_FALSE(kept.contains(name)) << name << " fetched again";
  }
  EXPECT_EQ(fetched, kPhotos - kept.size());
  EXPECT_EQ(photosIn(album).size(), static_cast<std::size_t>(kPhotos));
}

// Two fotoloom-cli of one album at once (two cron jobs): the second says
// that it waits for the first; both exit 0, every photo is whole and the
// index lists them all.
TEST_F(CliTest, TwoRunsOfOneAlbumBothSucceed) {
  if (!secretStorePresent())
    GTEST_SKIP() << "the download needs a saved session";
  ASSERT_EQ(run({"login"}).code, 0);
  constexpr int kPhotos = 48;
  // The last photo is slow, so that the first run still holds the album
  // when the second has started (a child starts slowly under Wine).
  std::string listed;
  for (int i = 0; i < kPhotos; ++i)
    listed += (i == 0 ? "\"p" : ", \"p") + std::to_string(i) + ".png\"";
  service_->setKnobs(
      R"({"albums": [{"caption": "a", "photos": 48, "names": [)" + listed +
      R"(]}], "photo_delay_ms": 20,
                         "photo_faults": {"p47.png": "slow:4000"}})");
  const fs::path dest = folder_ / "backup";
  fs::create_directory(dest);
  const std::vector<std::string> words{
      "download", profile(), "--album", "1",
      "--size",   "large",   "--dest",  testing::utf8Text(dest)};
  const fs::path album = dest / testing::utf8Path("样例用户") / "a";
  testing::ChildSetup setups[2] = {setupFor(), setupFor()};
  setups[1].output = folder_ / "out2.txt";
  setups[1].errors = folder_ / "err2.txt";
  CliResult results[2];
  {
    testing::ChildProcess first(commandLine(words), setups[0]);
    ASSERT_TRUE(testing::waitUntil([&] { return photosIn(album).size() >= 4; },
                                   std::chrono::seconds(60)));
    testing::ChildProcess second(commandLine(words), setups[1]);
    results[0] = resultOf(first, setups[0]);
    results[1] = resultOf(second, setups[1]);
  }
  for (const CliResult &result : results)
    EXPECT_EQ(result.code, 0) << result.out << result.err;
  EXPECT_THAT(results[1].out, HasSubstr("等待另一次下载释放相册文件夹"));
  const std::set<std::string> names = photosIn(album);
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kPhotos));
  const std::string index =
      testing::readFileBytes(album / ".fotoloom-index.json");
  for (const std::string &name : names) {
    EXPECT_EQ(testing::readFileBytes(album / testing::utf8Path(name)),
              service_->exportedPhoto(name, "large"))
        << name;
    EXPECT_THAT(index, HasSubstr("\"" + name + "\"")) << name;
  }
}

// Ctrl-C while the QR code waits to be scanned: exit 130, and the folder
// of the QR code's picture is gone.
TEST_F(CliTest, CtrlCDuringTheSignInRemovesTheQrPicture) {
  service_->setKnobs(R"({"confirm_after_polls": 100000})");
  const testing::ChildSetup setup = setupFor();
  testing::ChildProcess child(commandLine({"login"}), setup);
  std::string picture;
  ASSERT_TRUE(testing::waitUntil(
      [&] {
        const std::string out = testing::readFileBytes(setup.output);
        const auto at = out.find("二维码图片: ");
        const auto end = out.find('\n', at);
        if (at == std::string::npos || end == std::string::npos)
          return false;
        const auto start = at + std::string_view("二维码图片: ").size();
        picture = out.substr(start, end - start);
        return true;
      },
      std::chrono::seconds(30)));
  ASSERT_TRUE(fs::exists(testing::utf8Path(picture))) << picture;
  ASSERT_TRUE(child.interrupt());
  const CliResult result = resultOf(child, setup);
  EXPECT_EQ(result.code, 130) << result.out << result.err;
  EXPECT_FALSE(fs::exists(testing::utf8Path(picture).parent_path())) << picture;
}

} // namespace
} // namespace fotoloom::cli
