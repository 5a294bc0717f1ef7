// The command line's commands in this process against the demo service, on
// a clock that moves only when they pause: retries, throttles and hosts that
// do not answer cost no real time. Output and errors go to files. Registered
// twice, with a secret store of its own and with none
// (FOTOLOOM_SECRET_STORE).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/cli/cli_commands.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/folder_lock.h"
#include "platform/xmp_sidecar.h"
#include "service/service_hosts.h"
#include "service/service_throttles.h"
#include "testing/command_output.h"
#include "testing/demo_service.h"
#include "testing/environment.h"
#include "testing/test_files.h"
#include "testing/virtual_pacer.h"
#include "json/json_document.h"

namespace fotoloom::cli {
namespace {

namespace fs = std::filesystem;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

using testing::secretStorePresent;

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

using CommandResult = testing::CommandOutput;

bool allAscii(std::string_view text) {
  return std::ranges::all_of(
      text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The photos in an album folder: its files but the hidden index, the
// failure file and the sidecars.
std::set<std::string> photoFiles(const fs::path &album) {
  std::set<std::string> names = testing::filesIn(album);
  std::erase_if(names, [](const std::string &name) {
    return name.starts_with('.') || name == "下载失败.txt" ||
           name.ends_with(".xmp");
  });
  return names;
}

class CliCommandsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    service_ = testing::DemoService::start("{}", "large");
    ASSERT_NE(service_, nullptr);
    service_->pointProgramHere();
  }
  static void TearDownTestSuite() {
    service_.reset();
    platform::testing::setProgramFolder({});
  }

  void SetUp() override {
    ASSERT_NE(service_, nullptr);
    folder_ = testing::makeTempFolder("fotoloom-cli-commands");
    // Nothing of a run lands beside the test program or in the user's
    // state folder.
    platform::chooseProgramFolder(
        std::u16string_view(platform::wideFromUtf8(folder_.string())));
    testing::setEnvironment(testing::userStateVariable(),
                            (folder_ / "state").string().c_str());
    // The user's own config file stays out of the runs.
    testing::setEnvironment(testing::userConfigVariable(),
                            (folder_ / "config").string().c_str());
    processThrottles().renew();
    service_->setKnobs(R"({"confirm_after_polls": 2})");
    service_->clearRequests();
  }
  void TearDown() override {
    std::error_code error;
    fs::remove_all(folder_, error);
  }

  // Runs the command line with `words` on the test's clock, its output and
  // errors in files (so never a terminal).
  CommandResult run(const std::vector<std::string> &words,
                    Language language = Language::chinese) {
    const fs::path outPath = folder_ / "out.txt";
    const fs::path errPath = folder_ / "err.txt";
    CommandResult result;
    {
      const File out(std::fopen(outPath.string().c_str(), "wb"));
      const File err(std::fopen(errPath.string().c_str(), "wb"));
      EXPECT_TRUE(out && err);
      if (!out || !err)
        return result;
      const std::vector<std::string_view> views(words.begin(), words.end());
      result.code = runCommandLine(
          views, {out.get(), err.get(), false, language}, pacer_);
    }
    result.out = testing::readFileBytes(outPath);
    result.err = testing::readFileBytes(errPath);
    return result;
  }

  std::string profile() const { return service_->mainSite() + "/u/1234567890"; }
  std::string dest() const { return testing::utf8Text(folder_); }

  // Writes the command line's config file.
  void writeConfig(std::string_view text) const {
    const fs::path file = folder_ / "config" / "fotoloom" / "config.toml";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  // Signs in through the command line (the demo confirms after two polls).
  void logIn() {
    const CommandResult login = run({"login"});
    ASSERT_EQ(login.code, 0) << login.out << login.err;
  }

  // The photo requests the service saw since the last clear.
  static std::size_t photoRequests() {
    std::size_t count = 0;
    for (const auto &request : service_->requests())
      count += request.role == "image" && request.path.starts_with("/large/");
    return count;
  }

  static std::unique_ptr<testing::DemoService> service_;
  fs::path folder_;
  // Led by the test's thread, which runs the commands: a download's workers
  // wait at a throttle until the download's own progress has seen it.
  testing::VirtualPacer pacer_{1000, testing::VirtualPacer::Movers::leaders};
};

std::unique_ptr<testing::DemoService> CliCommandsTest::service_;

TEST_F(CliCommandsTest, LoginDrawsTheCodeAndKeepsTheSessionForAlbums) {
  const CommandResult login = run({"login"});
  ASSERT_EQ(login.code, 0) << login.out << login.err;
  // The code in half blocks, its picture's path, the states as lines.
  EXPECT_THAT(login.out, HasSubstr("\u2580"));
  EXPECT_THAT(login.out, HasSubstr("二维码图片: "));
  EXPECT_THAT(login.out, HasSubstr("qrcode.png"));
  EXPECT_THAT(login.out, HasSubstr("已成功登录: 演示账号"));
  EXPECT_GE(service_->requests().size(), 4u);
  if (!secretStorePresent()) {
    EXPECT_THAT(login.err, HasSubstr("登录仅在本次运行有效"));
    EXPECT_EQ(run({"albums", profile()}).code, 3);
    return;
  }
  EXPECT_THAT(login.out, HasSubstr("登录已保存在系统密钥环中"));

  const CommandResult table = run({"albums", profile()});
  ASSERT_EQ(table.code, 0) << table.err;
  EXPECT_THAT(table.out, ContainsRegex("\n1 +微博配图 +40 +2014-07-26\n"));
  EXPECT_THAT(table.out, ContainsRegex("\n2 +头像相册 +3 +2013-02-11\n"));
  // The emoji, which code page 936 lacks, is printed whole.
  EXPECT_THAT(table.out, HasSubstr("旅行: 2014/夏 🌊"));
  EXPECT_THAT(table.out, ContainsRegex("\n4 +我赞过的 +21 +-\n"));

  const CommandResult json =
      run({"albums", "1234567890", "--json"}, Language::english);
  ASSERT_EQ(json.code, 0) << json.err;
  JsonDocument document;
  ASSERT_TRUE(document.parse(json.out, true)) << json.out;
  EXPECT_EQ(document.getString("owner.nick"), "样例用户");
  EXPECT_EQ(document.getCount("albums"), 3);
  EXPECT_EQ(document.getString("albums.[0].name"), "微博配图");
  EXPECT_THAT(json.out, HasSubstr(R"("name":"旅行: 2014/夏 🌊")"));
  EXPECT_EQ(document.getInteger("albums.[0].photos"), 40);
  EXPECT_EQ(document.getInteger("albums.[1].number"), 2);
  EXPECT_EQ(document.getInteger("liked.photos"), 21);
  EXPECT_EQ(document.getInteger("liked.number"), 4);
}

// Names that code page 936 lacks stay whole: the signed-in account's
// nickname in login's line, the profile owner's in the JSON list.
TEST_F(CliCommandsTest, NicknamesWithAnEmojiArePrintedWhole) {
  service_->setKnobs(R"({"confirm_after_polls": 2,
      "account": {"uid": "5012345678", "nick": "演示😀账号"},
      "owner": {"uid": "1234567890", "nick": "样例🌊用户"}})");
  const CommandResult login = run({"login"});
  ASSERT_EQ(login.code, 0) << login.out << login.err;
  EXPECT_THAT(login.out, HasSubstr("已成功登录: 演示😀账号\n"));
  if (!secretStorePresent())
    return;
  const CommandResult json =
      run({"albums", "1234567890", "--json"}, Language::english);
  ASSERT_EQ(json.code, 0) << json.err;
  JsonDocument document;
  ASSERT_TRUE(document.parse(json.out, true)) << json.out;
  EXPECT_EQ(document.getString("owner.nick"), "样例🌊用户");
}

TEST_F(CliCommandsTest, DownloadSavesTheAlbumByteForByteWithPlainProgress) {
  if (!secretStorePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  // A destination whose name code page 936 lacks.
  const fs::path destination = folder_ / fs::path(u8"backup😀");
  fs::create_directory(destination);
  const CommandResult result =
      run({"download", profile(), "--album", "2", "1", "--size", "large",
           "--dest", testing::utf8Text(destination)});
  ASSERT_EQ(result.code, 0) << result.out << result.err;
  const fs::path owner = destination / testing::utf8Path("样例用户");
  for (const auto &[album, count] :
       {std::pair<std::string, std::size_t>{"微博配图", 40},
        std::pair<std::string, std::size_t>{"头像相册", 3}}) {
    const fs::path folder = owner / testing::utf8Path(album);
    const std::set<std::string> names = photoFiles(folder);
    EXPECT_EQ(names.size(), count) << album;
    for (const std::string &name : names) {
      EXPECT_EQ(testing::readFileBytes(folder / testing::utf8Path(name)),
                service_->exportedPhoto(name, "large"))
          << name;
    }
  }
  // Not a terminal: lines, never a bar redrawn in place.
  EXPECT_THAT(result.out, HasSubstr("微博配图: 40/40 张"));
  EXPECT_THAT(result.out, HasSubstr("头像相册: 3/3 张"));
  EXPECT_THAT(result.out, Not(HasSubstr("\r")));
  EXPECT_THAT(result.out, Not(HasSubstr("\x1b")));
  EXPECT_THAT(result.out, HasSubstr(testing::utf8Text(owner)));
  EXPECT_TRUE(result.err.empty()) << result.err;
}

TEST_F(CliCommandsTest, ARerunFetchesNothingThatIsThere) {
  if (!secretStorePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  const std::vector<std::string> words = {"download", profile(), "--album",
                                          "2",        "--size",  "large",
                                          "--dest",   dest()};
  const CommandResult first = run(words);
  ASSERT_EQ(first.code, 0) << first.out << first.err;
  const fs::path album = folder_ / testing::utf8Path("样例用户/头像相册");
  const std::set<std::string> saved = testing::filesIn(album);
  service_->clearRequests();
  const CommandResult rerun = run(words);
  EXPECT_EQ(rerun.code, 0) << rerun.out << rerun.err;
  EXPECT_EQ(photoRequests(), 0u);
  EXPECT_EQ(testing::filesIn(album), saved);
  EXPECT_THAT(rerun.out, HasSubstr("头像相册: 3/3 张"));
}

// --names post saves "<day> <caption>.<ext>"; a rerun by id renames the
// files back without a photo request.
TEST_F(CliCommandsTest, NamesByPostAndBackWithoutFetchingAgain) {
  if (!secretStorePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  service_->setKnobs(R"({"albums": [{"caption": "a", "photos": 2,
      "names": ["p0.jpg", "p1.jpg"], "captions": ["海 边", null]}]})");
  std::vector<std::string> words = {"download", profile(), "--album", "1",
                                    "--size",   "large",   "--names", "post",
                                    "--dest",   dest()};
  const CommandResult byPost = run(words);
  ASSERT_EQ(byPost.code, 0) << byPost.out << byPost.err;
  const fs::path album = folder_ / testing::utf8Path("样例用户/a");
  EXPECT_EQ(photoFiles(album),
            (std::set<std::string>{"2016-05-01 海 边.jpg", "p1.jpg"}));
  EXPECT_FALSE(fs::exists(album / "p1.jpg.xmp"));
  service_->clearRequests();
  words[7] = "id";
  // Sidecars where this build writes them, beside each photo.
  if (platform::xmpSidecarsAvailable())
    words.push_back("--xmp");
  const CommandResult byId = run(words);
  ASSERT_EQ(byId.code, 0) << byId.out << byId.err;
  EXPECT_EQ(photoRequests(), 0u);
  EXPECT_EQ(photoFiles(album), (std::set<std::string>{"p0.jpg", "p1.jpg"}));
  if (platform::xmpSidecarsAvailable()) {
    EXPECT_TRUE(fs::exists(album / "p0.jpg.xmp"));
    EXPECT_TRUE(fs::exists(album / "p1.jpg.xmp"));
  } else {
    EXPECT_EQ(run({"download", profile(), "--all", "--xmp"}).code, 2);
  }
  // The config file's names, where the command line gives none.
  writeConfig("names = 'post'\n");
  words.resize(6);
  words.insert(words.end(), {"--dest", dest()});
  const CommandResult byConfig = run(words);
  ASSERT_EQ(byConfig.code, 0) << byConfig.out << byConfig.err;
  EXPECT_EQ(photoRequests(), 0u);
  EXPECT_EQ(photoFiles(album),
            (std::set<std::string>{"2016-05-01 海 边.jpg", "p1.jpg"}));
}

// verify finds a flipped byte and a cut file under any folder of the
// backup and exits 1; --repair fetches those two again, and then all is
// intact.
TEST_F(CliCommandsTest, VerifyFindsDamageAndRepairMendsExactlyIt) {
  if (!secretStorePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  const CommandResult saved = run({"download", profile(), "--album", "2", "3",
                                   "--size", "large", "--dest", dest()});
  ASSERT_EQ(saved.code, 0) << saved.out << saved.err;
  const CommandResult intact = run({"verify", dest()});
  EXPECT_EQ(intact.code, 0) << intact.out << intact.err;
  EXPECT_THAT(intact.out, HasSubstr("8 张照片, 2 个相册: 全部完好"));

  const fs::path album = folder_ / testing::utf8Path("样例用户/头像相册");
  const std::set<std::string> listed = photoFiles(album);
  const std::vector<std::string> names(listed.begin(), listed.end());
  ASSERT_EQ(names.size(), 3u);
  std::string bytes = testing::readFileBytes(album / names[0]);
  bytes[bytes.size() / 2] ^= 0x20;
  std::ofstream(album / names[0], std::ios::binary | std::ios::trunc) << bytes;
  fs::resize_file(album / names[1], fs::file_size(album / names[1]) / 2);
  const CommandResult damaged = run({"verify", dest()}, Language::english);
  EXPECT_EQ(damaged.code, 1);
  EXPECT_THAT(damaged.err, HasSubstr("changed bytes (SHA-256 differs): "));
  EXPECT_THAT(damaged.err, HasSubstr(names[0]));
  EXPECT_THAT(damaged.err, HasSubstr("wrong length: "));
  EXPECT_THAT(damaged.err, HasSubstr(names[1]));
  EXPECT_THAT(damaged.err, HasSubstr("8 photos in 2 albums: 2 damaged"));

  service_->clearRequests();
  const CommandResult repaired = run({"verify", dest(), "--repair"});
  EXPECT_EQ(repaired.code, 0) << repaired.out << repaired.err;
  EXPECT_EQ(photoRequests(), 2u);
  for (const std::string &name : names)
    EXPECT_TRUE(testing::readFileBytes(album / name) ==
                service_->exportedPhoto(name, "large"))
        << name;
  EXPECT_EQ(run({"verify", dest()}).code, 0);
  // A folder without a backup, and one that does not exist.
  fs::create_directory(folder_ / "empty");
  EXPECT_EQ(run({"verify", testing::utf8Text(folder_ / "empty")}).code, 1);
  EXPECT_EQ(run({"verify", testing::utf8Text(folder_ / "nowhere")}).code, 2);
}

// Albums whose names clean to one folder name, with photos of the same
// names: each gets a folder of its own, the same the window gives it, and
// both are saved whole.
TEST_F(CliCommandsTest, AlbumsThatCleanToOneNameAreBothSaved) {
  if (!secretStorePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  service_->setKnobs(R"({"albums": [
      {"caption": "x.", "photos": 2, "names": ["a.png", "b.png"]},
      {"caption": "x ", "photos": 2, "names": ["a.png", "b.png"]}]})");
  service_->clearRequests();
  const CommandResult result = run(
      {"download", "1234567890", "--all", "--size", "large", "--dest", dest()});
  ASSERT_EQ(result.code, 0) << result.out << result.err;
  for (const char *album : {"样例用户/x_", "样例用户/x_ (2)"}) {
    const fs::path folder = folder_ / testing::utf8Path(album);
    EXPECT_EQ(photoFiles(folder), (std::set<std::string>{"a.png", "b.png"}))
        << album;
  }
  EXPECT_EQ(photoRequests(), 4u);
}

// The service throttles the first photo request: the whole download waits
// (the back-off, some 30 s on the test's clock), says so in its lines, and
// still ends with every photo.
TEST_F(CliCommandsTest, AThrottledRunWaitsAndStillSavesEveryPhoto) {
  if (!secretStorePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  service_->setKnobs(R"({"albums": [{"caption": "小相册", "photos": 3,
      "names": ["a.png", "b.png", "c.png"]}],
      "throttle": [{"role": "image", "path": "/large/", "status": 429, "first": 1,
                    "retry_after": "1"}]})");
  const std::size_t sleepsBefore = pacer_.sleeps().size();
  const CommandResult result = run({"download", "1234567890", "--album", "1",
                                    "--size", "large", "--dest", dest()});
  EXPECT_EQ(result.code, 0) << result.out << result.err;
  EXPECT_THAT(result.out, HasSubstr("请求受限,等待"));
  const fs::path album = folder_ / testing::utf8Path("样例用户/小相册");
  for (const char *name : {"a.png", "b.png", "c.png"}) {
    EXPECT_EQ(testing::readFileBytes(album / name),
              service_->exportedPhoto(name, "large"))
        << name;
  }
  // The wait was the throttle's back-off, not a retry's short pause.
  const std::vector<DWORD> sleeps = pacer_.sleeps();
  DWORD longest = 0;
  for (std::size_t i = sleepsBefore; i < sleeps.size(); ++i)
    longest = std::max(longest, sleeps[i]);
  EXPECT_GE(longest, 24'000u);
}

TEST_F(CliCommandsTest, APhotoThatFailsExits1AndKeepsTheOthers) {
  if (!secretStorePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  service_->setKnobs(R"({"albums": [{"caption": "小相册", "photos": 3,
      "names": ["a.png", "b.png", "c.png"]}],
      "photo_faults": {"b.png": "status404"}})");
  const CommandResult result = run({"download", "1234567890", "--album", "1",
                                    "--size", "large", "--dest", dest()},
                                   Language::english);
  EXPECT_EQ(result.code, 1) << result.out << result.err;
  const fs::path album = folder_ / testing::utf8Path("样例用户/小相册");
  EXPECT_EQ(testing::readFileBytes(album / "a.png"),
            service_->exportedPhoto("a.png", "large"));
  EXPECT_EQ(testing::readFileBytes(album / "c.png"),
            service_->exportedPhoto("c.png", "large"));
  EXPECT_FALSE(fs::exists(album / "b.png"));
  const std::vector<std::string> failed = result.errLinesOf("failed: ");
  ASSERT_EQ(failed.size(), 1u) << result.err;
  EXPECT_THAT(failed[0], HasSubstr("/large/b.png\tHTTP 404"));
  EXPECT_THAT(result.err, HasSubstr("photos that failed"));
  EXPECT_THAT(result.err, HasSubstr(": 1, "));
  EXPECT_THAT(result.out, Not(HasSubstr("all done")));
}

// Another run holds the album's folder: with --no-wait the download ends
// at once with exit 1 and says which folder, asking the service for no
// photo.
TEST_F(CliCommandsTest, NoWaitExits1WhileAnotherRunHoldsTheAlbum) {
  if (!secretStorePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  const fs::path album = folder_ / testing::utf8Path("样例用户/头像相册");
  fs::create_directories(album);
  std::string path = testing::utf8Text(album);
  std::replace(path.begin(), path.end(), '/', '\\');
  platform::FolderLock other(platform::wideFromUtf8(path));
  ASSERT_EQ(other.tryLock(), platform::FolderLock::Attempt::held);
  service_->clearRequests();
  const CommandResult result = run(
      {"download", profile(), "--album", "2", "--no-wait", "--dest", dest()},
      Language::english);
  EXPECT_EQ(result.code, 1) << result.out << result.err;
  EXPECT_THAT(result.err,
              HasSubstr("the album folder is in use by another run: "));
  EXPECT_EQ(photoRequests(), 0u);
}

// An album folder that cannot be written (a file where it should be, which
// stops root too): every photo fails unasked for, each is named on stderr,
// the folder is named once, and the summary counts them all.
TEST_F(CliCommandsTest, AnAlbumFolderThatCannotBeWrittenCountsEveryPhoto) {
  if (!secretStorePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  const std::vector<std::string> names = {"a.png", "b.png", "c.png", "d.png",
                                          "e.png"};
  service_->setKnobs(R"({"albums": [{"caption": "小相册", "photos": 5,
      "names": ["a.png", "b.png", "c.png", "d.png", "e.png"]}]})");
  const fs::path owner = folder_ / testing::utf8Path("样例用户");
  fs::create_directory(owner);
  std::ofstream(owner / testing::utf8Path("小相册")) << "not a folder";
  service_->clearRequests();
  const CommandResult result = run({"download", "1234567890", "--album", "1",
                                    "--size", "large", "--dest", dest()},
                                   Language::english);
  EXPECT_EQ(result.code, 1) << result.out << result.err;
  EXPECT_EQ(result.errLinesOf("cannot write the album folder: ").size(), 1u)
      << result.err;
  EXPECT_EQ(photoRequests(), 0u);
  const std::vector<std::string> failed = result.errLinesOf("failed: ");
  EXPECT_EQ(failed.size(), names.size()) << result.err;
  for (const std::string &name : names) {
    EXPECT_EQ(std::count_if(failed.begin(), failed.end(),
                            [&](const std::string &line) {
                              return line.find("/large/" + name + "\t") !=
                                     std::string::npos;
                            }),
              1)
        << name << "\n"
        << result.err;
  }
  EXPECT_THAT(result.err, HasSubstr("photos that failed, and the folder of "
                                    "the others: 5, "));
  EXPECT_EQ(testing::readFileBytes(owner / testing::utf8Path("小相册")),
            "not a folder");
}

// A photo-list page that cannot be read costs the photos it would have
// listed, which the album's total tells (32 a page), not one.
TEST_F(CliCommandsTest, AFailedListPageCountsThePhotosItWouldHaveListed) {
  if (!secretStorePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  struct Case {
    int failedPage;
    int missing; // of the 40 photos: page 1 lists 32, page 2 the other 8
  };
  for (const Case &c : {Case{1, 32}, Case{2, 8}}) {
    SCOPED_TRACE("page " + std::to_string(c.failedPage));
    service_->setKnobs(
        R"({"albums": [{"caption": "大相册", "photos": 40,
            "album_id": "7000001"}],
            "page_faults": {"7000001:)" +
        std::to_string(c.failedPage) + R"(": "status500"}})");
    const fs::path destination =
        folder_ / ("page" + std::to_string(c.failedPage));
    fs::create_directory(destination);
    const CommandResult result =
        run({"download", "1234567890", "--album", "1", "--size", "large",
             "--dest", testing::utf8Text(destination)},
            Language::english);
    EXPECT_EQ(result.code, 1) << result.out << result.err;
    EXPECT_THAT(result.err, HasSubstr("photos that failed, and the folder of "
                                      "the others: " +
                                      std::to_string(c.missing) + ", "));
    const std::vector<std::string> failed = result.errLinesOf("failed: ");
    ASSERT_EQ(failed.size(), 1u) << result.err;
    EXPECT_THAT(failed[0], HasSubstr("/photos/get_all"));
    EXPECT_EQ(
        photoFiles(destination / testing::utf8Path("样例用户/大相册")).size(),
        static_cast<std::size_t>(40 - c.missing));
  }
}

// The account page that checks the saved session and the profile are in
// flight together: the main site answers neither before both have come.
TEST_F(CliCommandsTest, TheSessionCheckGoesOutBesideTheProfile) {
  if (!secretStorePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  service_->setKnobs(R"({"gather_main": 2})");
  service_->clearRequests();
  const CommandResult result = run({"albums", profile()});
  EXPECT_EQ(result.code, 0) << result.err;
  // Neither waited out the gathering and was asked for again.
  std::size_t mainSite = 0;
  for (const auto &request : service_->requests())
    mainSite += request.role == "main";
  EXPECT_EQ(mainSite, 2u);
}

TEST_F(CliCommandsTest, ADeadSessionExits3AndIsForgotten) {
  if (!secretStorePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  service_->setKnobs(R"({"session_expired": true})");
  const CommandResult dead =
      run({"download", profile(), "--liked"}, Language::english);
  EXPECT_EQ(dead.code, 3);
  ASSERT_EQ(dead.errLines().size(), 1u) << dead.err;
  EXPECT_THAT(dead.err, HasSubstr("session has expired"));
  // Forgotten: the next run asks nothing of the service.
  service_->clearRequests();
  EXPECT_EQ(run({"albums", profile()}).code, 3);
  EXPECT_TRUE(service_->requests().empty());
}

// The service goes away after the sign-in: every try fails (on the test's
// clock), the command exits 4, and the session stays for the next run.
TEST_F(CliCommandsTest, AServiceThatIsDownExits4AndKeepsTheSession) {
  if (!secretStorePresent())
    GTEST_SKIP() << "needs a saved session";
  std::unique_ptr<testing::DemoService> gone =
      testing::DemoService::start(R"({"confirm_after_polls": 1})");
  ASSERT_NE(gone, nullptr);
  gone->pointProgramHere();
  const std::string address = gone->mainSite() + "/u/1234567890";
  const CommandResult login = run({"login"});
  EXPECT_EQ(login.code, 0) << login.err;
  gone.reset(); // its ports close; the program still points there
  for (int attempt = 0; attempt < 2; ++attempt) {
    const CommandResult result = run({"albums", address});
    EXPECT_EQ(result.code, 4) << result.err;
    EXPECT_EQ(result.errLines().size(), 1u) << result.err;
    EXPECT_THAT(result.err, HasSubstr("无法连接服务: "));
  }
  // What went wrong, in words and with the system's number.
  const CommandResult english = run({"albums", address}, Language::english);
  EXPECT_EQ(english.code, 4);
  EXPECT_THAT(english.err,
              HasSubstr("the service cannot be reached: " + mainSite() +
                        " (could not connect (12029))\n"));
  service_->pointProgramHere();
}

// --dest is made with its parents, as `mkdir -p`; one that cannot be made
// says why, before any request.
TEST_F(CliCommandsTest, DestIsMadeWithItsParentsOrSaysWhyNot) {
  const fs::path plain = folder_ / "plain";
  std::ofstream(plain) << "a file";
  const CommandResult blocked =
      run({"download", "1234567890", "--all", "--dest",
           testing::utf8Text(plain / "sub")},
          Language::english);
  EXPECT_EQ(blocked.code, 2);
  ASSERT_EQ(blocked.errLines().size(), 1u) << blocked.err;
  EXPECT_THAT(blocked.err,
              HasSubstr("a file that is no folder is in the way: " +
                        testing::utf8Text(plain) + "\n"));
  EXPECT_TRUE(service_->requests().empty());
  if (!secretStorePresent())
    return;
  logIn();
  const fs::path deep = folder_ / "new" / fs::path(u8"深处");
  const CommandResult made =
      run({"download", "1234567890", "--album", "2", "--size", "large",
           "--dest", testing::utf8Text(deep)});
  ASSERT_EQ(made.code, 0) << made.out << made.err;
  EXPECT_EQ(photoFiles(deep / testing::utf8Path("样例用户/头像相册")).size(),
            3u);
}

// An address off the main site is refused before any request, the saved
// session's check included.
TEST_F(CliCommandsTest, AProfileOffTheMainSiteExits2BeforeAnyRequest) {
  if (secretStorePresent())
    logIn();
  service_->clearRequests();
  for (const std::string &address :
       {std::string("https://evil.test/foreign"),
        "https://" + service_->imageHost() + "/u/1234567890",
        std::string("ftp://") + service_->mainSite() + "/u/1"}) {
    for (const std::vector<std::string> &words :
         {std::vector<std::string>{"albums", address},
          std::vector<std::string>{"download", address, "--all"}}) {
      const CommandResult result = run(words, Language::english);
      EXPECT_EQ(result.code, 2) << words[0] << " " << address;
      ASSERT_EQ(result.errLines().size(), 1u) << result.err;
      EXPECT_THAT(result.err,
                  HasSubstr("no such profile, check the address: " + address));
    }
  }
  EXPECT_TRUE(service_->requests().empty());
}

// Without --dest the photos go where the window's would: beside a program
// that may write its folder, else under the user's Pictures; FOTOLOOM_DEST
// names another folder, and --dest beats it. The summary names the folder.
TEST_F(CliCommandsTest, WithoutDestThePhotosGoWhereTheWindowsGo) {
  if (!secretStorePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  const char *home = std::getenv("HOME");
  const std::string savedHome = home == nullptr ? "" : home;
  testing::setEnvironment("HOME", (folder_ / "home").string().c_str());
  testing::setEnvironment("XDG_CONFIG_HOME",
                          (folder_ / "home" / "config").string().c_str());
  // An installed program's folder, which this user cannot write.
  platform::chooseProgramFolder(std::u16string_view(
      platform::wideFromUtf8((folder_ / "not there").string())));
  struct Case {
    const char *what;
    const char *envDest; // nullptr: unset
    std::vector<std::string> extra;
    fs::path expected;
  };
  const Case cases[] = {
      {"Pictures", nullptr, {}, folder_ / "home" / "Pictures" / "Fotoloom"},
      {"FOTOLOOM_DEST", "env", {}, folder_ / "env"},
      {"--dest beats FOTOLOOM_DEST",
       "env",
       {"--dest", testing::utf8Text(folder_ / "option")},
       folder_ / "option"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.envDest != nullptr)
      testing::setEnvironment("FOTOLOOM_DEST",
                              (folder_ / c.envDest).string().c_str());
    else
      testing::unsetEnvironment("FOTOLOOM_DEST");
    std::vector<std::string> words = {"download", profile(), "--album",
                                      "2",        "--size",  "large"};
    words.insert(words.end(), c.extra.begin(), c.extra.end());
    const CommandResult result = run(words, Language::english);
    EXPECT_EQ(result.code, 0) << result.out << result.err;
    const fs::path owner = c.expected / testing::utf8Path("样例用户");
    EXPECT_EQ(photoFiles(owner / testing::utf8Path("头像相册")).size(), 3u);
    EXPECT_THAT(result.out, HasSubstr("all done, the photos are in " +
                                      testing::utf8Text(owner) + "\n"));
  }
  testing::unsetEnvironment("FOTOLOOM_DEST");
  testing::unsetEnvironment("XDG_CONFIG_HOME");
  testing::setEnvironment("HOME", savedHome.c_str());
}

// logout forgets the saved sign-in, and ends well also when none was saved.
TEST_F(CliCommandsTest, LogoutForgetsTheSavedSignIn) {
  if (!secretStorePresent()) {
    const CommandResult result = run({"logout"}, Language::english);
    EXPECT_EQ(result.code, 3);
    EXPECT_THAT(result.err, HasSubstr("no secret store answers"));
    return;
  }
  logIn();
  const CommandResult out = run({"logout"}, Language::english);
  EXPECT_EQ(out.code, 0) << out.err;
  EXPECT_EQ(out.out, "signed out: the saved sign-in is forgotten\n");
  service_->clearRequests();
  EXPECT_EQ(run({"albums", profile()}).code, 3);
  const CommandResult again = run({"logout"}, Language::english);
  EXPECT_EQ(again.code, 0) << again.err;
  EXPECT_EQ(again.out, "no sign-in was saved: nothing to forget\n");
  EXPECT_EQ(run({"-q", "logout"}).out, "");
  EXPECT_TRUE(service_->requests().empty());
}

// In English every reason is English, the system's number kept; -v adds
// the request log's lines on stderr, -q leaves stdout to the results.
TEST_F(CliCommandsTest, EnglishReasonsAndTheRequestLogOnStderr) {
  if (!secretStorePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  service_->setKnobs(R"({"albums": [{"caption": "小相册", "photos": 3,
      "names": ["a.png", "b.png", "c.png"]}],
      "photo_faults": {"b.png": "html200", "c.png": "drop"}})");
  const CommandResult verbose =
      run({"download", "1234567890", "--album=1", "--size=超清",
           "--dest=" + dest(), "--verbose"},
          Language::english);
  EXPECT_EQ(verbose.code, 1) << verbose.err;
  const std::vector<std::string> failed = verbose.errLinesOf("failed: ");
  ASSERT_EQ(failed.size(), 2u) << verbose.err;
  EXPECT_THAT(failed[0], HasSubstr("/large/b.png\tnot a photo (0x20000003)"));
  // Words, then the system's number in brackets, whichever error the
  // dropped connection became (gtest's regular expressions on Windows know
  // no brackets).
  const std::string &dropped = failed[1];
  const std::size_t reason = dropped.find("/large/c.png\t");
  const std::size_t number = dropped.rfind(" (12");
  ASSERT_NE(reason, std::string::npos) << dropped;
  ASSERT_NE(number, std::string::npos) << dropped;
  EXPECT_GT(number, reason + 13) << dropped;
  EXPECT_TRUE(dropped.ends_with(")")) << dropped;
  for (const std::string &line : verbose.errLines()) {
    // The album's and the owner's names are the service's; nothing else
    // may be Chinese.
    if (line.find("小相册") == std::string::npos &&
        line.find("样例用户") == std::string::npos) {
      EXPECT_TRUE(allAscii(line)) << line;
    }
  }
  // The photo whose connection dropped was tried again: the log says so.
  const std::vector<std::string> logged = verbose.errLines();
  EXPECT_TRUE(std::ranges::any_of(logged, [](const std::string &line) {
    return line.find("\t/large/c.png\terror ") != std::string::npos &&
           line.find("\tattempt 1\tretry in ") != std::string::npos &&
           line.ends_with(" ms");
  })) << verbose.err;

  const CommandResult chinese =
      run({"download", "1234567890", "--album", "1", "--size", "large",
           "--dest", dest(), "-q"});
  EXPECT_EQ(chinese.code, 1);
  EXPECT_THAT(chinese.err, HasSubstr("/large/b.png\t不是图片 (0x20000003)"));
  EXPECT_EQ(chinese.out, "");
  EXPECT_THAT(chinese.err, Not(HasSubstr("attempt 1")));
}

// backup downloads every album and the liked photos of each profile the
// config lists, in turn, with one summary and the worst exit code.
TEST_F(CliCommandsTest, BackupDownloadsEveryProfileOfTheConfig) {
  writeConfig("profiles = []\n");
  const CommandResult none = run({"backup"}, Language::english);
  EXPECT_EQ(none.code, 2);
  EXPECT_THAT(none.err, HasSubstr("the config file lists no profiles"));
  writeConfig("dest = 'x'\nsize = \"huge\"\n");
  const CommandResult broken = run({"backup"}, Language::english);
  EXPECT_EQ(broken.code, 2);
  EXPECT_THAT(broken.err, HasSubstr("config.toml:2: unknown size"));
  EXPECT_TRUE(service_->requests().empty());
  if (!secretStorePresent())
    return;
  logIn();
  service_->setKnobs(R"({"albums": [{"caption": "一", "photos": 2},
      {"caption": "二", "photos": 3}], "likes": 4})");
  const fs::path backup = folder_ / "backup";
  writeConfig("dest = '" + testing::utf8Text(backup) +
              "'\nsize = '缩略'\ncolour = 'red'\nprofiles = [\n"
              "  'https://evil.test/x', 1234567890,\n"
              "  '" +
              service_->mainSite() + "/u/999',\n]\n");
  const CommandResult result = run({"backup"}, Language::english);
  EXPECT_EQ(result.code, 2) << result.err;
  const fs::path owner = backup / testing::utf8Path("样例用户");
  for (const auto &[album, count] :
       {std::pair<std::string, std::size_t>{"一", 2},
        {"二", 3},
        {"我赞过的", 4}}) {
    EXPECT_EQ(photoFiles(owner / testing::utf8Path(album)).size(), count)
        << album;
  }
  std::size_t thumbnails = 0;
  for (const auto &request : service_->requests())
    thumbnails +=
        request.role == "image" && request.path.starts_with("/thumb300/");
  EXPECT_EQ(thumbnails, 9u);
  EXPECT_THAT(result.err,
              HasSubstr("config.toml:3: unknown key, ignored: colour"));
  // A profile that is not one, or that the service lacks, stops none of
  // the others.
  EXPECT_THAT(result.err, HasSubstr("no such profile, check the address: "
                                    "https://evil.test/x\n"));
  EXPECT_THAT(result.err, HasSubstr("no such profile, check the address: " +
                                    service_->mainSite() + "/u/999\n"));
  EXPECT_THAT(result.err,
              HasSubstr("backup done: 3 profiles, 9 photos saved, 0 failed, "
                        "in " +
                        testing::utf8Text(backup) + "\n"));
  // --size beats the config's.
  const CommandResult rerun =
      run({"backup", "--size", "large"}, Language::english);
  EXPECT_EQ(rerun.code, 2);
  EXPECT_THAT(rerun.err, HasSubstr("9 photos saved"));
  EXPECT_EQ(photoRequests(), 9u);
}

TEST_F(CliCommandsTest, AnUnknownProfileExits2WithItsOwnMessage) {
  if (!secretStorePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  const std::string unknown = service_->mainSite() + "/u/999";
  for (const std::vector<std::string> &words :
       {std::vector<std::string>{"albums", unknown},
        std::vector<std::string>{"download", unknown, "--all"}}) {
    const CommandResult result = run(words, Language::english);
    EXPECT_EQ(result.code, 2) << words[0];
    ASSERT_EQ(result.errLines().size(), 1u) << result.err;
    EXPECT_THAT(result.err,
                HasSubstr("no such profile, check the address: " + unknown));
  }
}

// The owner's folder appears only with the first photo that goes there:
// listing the albums, or a download that stops before any photo, leaves
// none, beside the program or in --dest.
TEST_F(CliCommandsTest, NoOwnerFolderIsMadeBeforeAPhotoGoesThere) {
  if (!secretStorePresent())
    GTEST_SKIP() << "needs a saved session";
  logIn();
  ASSERT_EQ(run({"albums", profile()}).code, 0);
  ASSERT_EQ(run({"albums", profile(), "--json"}).code, 0);
  const fs::path elsewhere = folder_ / "elsewhere";
  EXPECT_EQ(run({"download", profile(), "--album", "9", "--dest",
                 testing::utf8Text(elsewhere)})
                .code,
            2);
  EXPECT_FALSE(fs::exists(folder_ / testing::utf8Path("样例用户")));
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(CliCommandsTest, AnUnreachableLoginHostExits4) {
  testing::setEnvironment("FOTOLOOM_LOGIN_HOST", "127.0.0.1:9");
  testing::setEnvironment("FOTOLOOM_MAIN_SITE", "127.0.0.1:9");
  const CommandResult result = run({"login"});
  const CommandResult english = run({"login"}, Language::english);
  service_->pointProgramHere();
  EXPECT_EQ(result.code, 4);
  ASSERT_EQ(result.errLines().size(), 1u) << result.err;
  EXPECT_THAT(result.err,
              HasSubstr("无法连接登录服务: 127.0.0.1:9 (无法连接 (12029))\n"));
  EXPECT_EQ(english.code, 4);
  EXPECT_THAT(english.err, HasSubstr("the login service cannot be reached: "
                                     "127.0.0.1:9 (could not connect "
                                     "(12029))\n"));
}

} // namespace
} // namespace fotoloom::cli
