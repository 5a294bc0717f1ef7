#include "service/window_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "job_api/app_state.h"
#include "job_api/controls.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/folder_lock.h"
#include "platform/kernel.h"
#include "platform/shell.h"
#include "platform/xmp_sidecar.h"
#include "service/album_download.h"
#include "service/album_index.h"
#include "service/backup_check.h"
#include "service/download_plan.h"
#include "service/failure_report.h"
#include "service/fetch_policy.h"
#include "service/page_spacing.h"
#include "service/path_component.h"
#include "service/photo_names.h"
#include "service/service_client.h"
#include "service/service_throttles.h"
#include "testing/service_fixture.h"
#include "testing/wait.h"
#include "work/worker_pool.h"
#include "json/json_document.h"

namespace fotoloom {
namespace {

using testing::ServiceFixture;

std::string program(const char *utf8) { return platform::programText(utf8); }

std::string finalStatus(int photos) {
  return program("状态:下载完成,已下载 ") + std::to_string(photos) +
         program("张");
}

std::string finalStatus(const DownloadTally &tally) {
  return finalStatusText(tally, WriteFault::none);
}

// The photos in an album folder: its files but the index, temporary files
// and the failure file.
std::set<std::string> photoFiles(const std::filesystem::path &folder) {
  std::set<std::string> photos;
  for (const auto &name : testing::filesIn(folder)) {
    if (!name.starts_with(".") && name != kFailureFileName) {
      photos.insert(name);
    }
  }
  return photos;
}

// The failure file's lines (address, tab, reason), in order.
std::vector<std::string> failureLines(const std::filesystem::path &folder) {
  std::vector<std::string> lines;
  std::istringstream text(
      testing::readFileBytes(folder / testing::utf8Path(kFailureFileName)));
  for (std::string line; std::getline(text, line);) {
    lines.push_back(line);
  }
  return lines;
}

// The page numbers of the requests to `path`.
std::multiset<int> pagesAsked(const std::vector<testing::LoggedRequest> &all) {
  std::multiset<int> pages;
  for (const auto &request : all) {
    pages.insert(std::stoi(request.query.at("page")));
  }
  return pages;
}

std::multiset<int> oneToN(int n) {
  std::multiset<int> pages;
  for (int page = 1; page <= n; ++page) {
    pages.insert(page);
  }
  return pages;
}

class AlbumDownloadTest : public ServiceFixture {
public:
  static void SetUpTestSuite() { startService("large"); }

protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    signIn();
    AppState &app = appState();
    app.downloadPool = createPool(10);
    app.statusMutex = CreateMutexA(nullptr, FALSE, nullptr);
    app.sizeSegment.store("large");
  }
  void TearDown() override {
    AppState &app = appState();
    shutdownPool(app.downloadPool);
    CloseHandle(app.statusMutex);
    platform::testing::setShellLauncher({});
    ServiceFixture::TearDown();
  }

  // Analyses the owner's profile with `knobs` and downloads row `row`.
  void download(const std::string &knobs, int row) {
    service().setKnobs(knobs);
    analyse(profileAddress());
    service().clearRequests();
    window().selectRow(row);
    runAlbumDownload(job());
  }

  std::filesystem::path albumFolder() const {
    return hostPath(appState().albumFolder);
  }

  // Every photo the service lists for `row` was saved under its name, with
  // the bytes of the size served.
  void expectSaved(const std::vector<std::string> &names,
                   const char *size = "large") {
    for (const auto &name : names) {
      SCOPED_TRACE(name);
      const std::string saved = testing::readFileBytes(
          albumFolder() / testing::utf8Path(platform::utf8Text(
                              toPathComponentW(platform::wideFromUtf8(name)))));
      EXPECT_FALSE(saved.empty());
      EXPECT_EQ(saved, service().exportedPhoto(name, size));
    }
  }

  // The pic_names of the photos that the service lists for an album.
  std::vector<std::string> servedNames(const std::string &path) {
    std::vector<std::string> names;
    for (const auto &request : service().requests()) {
      if (request.role == "image" && request.path.starts_with(path)) {
        names.push_back(request.path.substr(path.size()));
      }
    }
    return names;
  }
};

struct PageCase {
  const char *name;
  const char *knobs;
  int row;
  const char *pagePath;
  int pages;
  int photos;
};

class PageCountTest : public AlbumDownloadTest,
                      public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageCountTest, PostsOnePageTaskPerPageAndSavesEveryPhoto) {
  const PageCase &c = GetParam();
  download(c.knobs, c.row);
  EXPECT_EQ(pagesAsked(requestsTo(c.pagePath)), oneToN(c.pages));
  EXPECT_EQ(window().lastStatus(), finalStatus(c.photos));
  EXPECT_EQ(appState().photosDone.load(), c.photos);
  EXPECT_EQ(appState().pagesDone.load(), c.pages);
  const auto names = servedNames("/large/");
  EXPECT_EQ(names.size(), static_cast<std::size_t>(c.photos));
  expectSaved(names);
  EXPECT_EQ(photoFiles(albumFolder()).size(),
            static_cast<std::size_t>(c.photos));
  // Photo hosts never see the session cookies; the album host always does.
  for (const auto &request : service().requests()) {
    EXPECT_EQ(request.hasCookie, request.role == "album") << request.path;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Totals, PageCountTest,
    ::testing::Values(
        // A full last page may have a page after it, whatever the count.
        PageCase{"Album64", R"({"albums": [{"caption": "a", "photos": 64}]})",
                 0, "/photos/get_all", 3, 64},
        PageCase{"Album65", R"({"albums": [{"caption": "a", "photos": 65}]})",
                 0, "/photos/get_all", 3, 65},
        PageCase{"Album0", R"({"albums": [{"caption": "a", "photos": 0}]})", 0,
                 "/photos/get_all", 1, 0},
        // The count is a hint: a text, nothing or too few still fetch the
        // pages the service returns.
        PageCase{"CountAsText",
                 R"({"albums": [{"caption": "a", "photos": 3, "count": "3"}]})",
                 0, "/photos/get_all", 1, 3},
        PageCase{"CountMissing",
                 R"({"albums": [{"caption": "a", "photos": 70,
                     "count_missing": true}]})",
                 0, "/photos/get_all", 3, 70},
        PageCase{"CountNoNumber",
                 R"({"albums": [{"caption": "a", "photos": 5,
                     "count": {"n": 5}}]})",
                 0, "/photos/get_all", 1, 5},
        PageCase{"CountTooLow",
                 R"({"albums": [{"caption": "a", "photos": 40, "count": 3}]})",
                 0, "/photos/get_all", 2, 40},
        PageCase{"CountZeroOfMany",
                 R"({"albums": [{"caption": "a", "photos": 64, "count": 0}]})",
                 0, "/photos/get_all", 3, 64},
        PageCase{"NumericType",
                 R"({"albums": [{"caption": "a"}, {"caption": "b",
                     "photos": 5, "type": 18}]})",
                 1, "/photos/get_all", 1, 5},
        PageCase{"Likes100", R"({"albums": [], "likes": 100})", 0,
                 "/likes/get_photos", 6, 100},
        PageCase{"Likes101",
                 R"({"albums": [{"caption": "a", "photos": 1}], "likes": 101})",
                 1, "/likes/get_photos", 6, 101}),
    [](const ::testing::TestParamInfo<PageCase> &info) {
      return info.param.name;
    });

TEST_F(AlbumDownloadTest, NumericTypeIsSentInDecimal) {
  download(R"({"albums": [{"caption": "b", "photos": 1, "type": 18}]})", 0);
  const auto pages = requestsTo("/photos/get_all");
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages.front().query.at("type"), "18");
  EXPECT_EQ(pages.front().query.at("count"), "32");
}

TEST_F(AlbumDownloadTest, NoSelectedRowEndsAtOnceWithNothing) {
  download(R"({"albums": [{"caption": "a", "photos": 3}]})", -1);
  EXPECT_TRUE(service().requests().empty());
  EXPECT_EQ(window().lastStatus(), finalStatus(0));
  EXPECT_FALSE(window().isDisabled(Control::超级列表框1));
}

TEST_F(AlbumDownloadTest, FailedPagesAndPhotosAreCountedAndListed) {
  // Page 2 fails, page 3 is unreadable, page 1 has 32 photos of which four
  // fail in different ways; the download still ends, counts them all as
  // handled, and says what failed.
  download(R"({"albums": [{"caption": "a", "photos": 96, "album_id": "42",
      "names": ["p0.png", "p1.png", "p2.png", "p3.png"]}],
      "page_faults": {"42:2": "status500", "42:3": "malformed"},
      "photo_faults": {"p0.png": "status404", "p1.png": "drop",
                       "p2.png": "status500", "p3.png": "empty"}})",
           0);
  EXPECT_EQ(window().lastStatus(), finalStatus({28, 0, 6}));
  EXPECT_EQ(appState().photosDone.load(), 32);
  EXPECT_EQ(appState().pagesDone.load(), 3);
  const auto files = photoFiles(albumFolder());
  EXPECT_EQ(files.size(), 28u);
  for (const char *failed : {"p0.png", "p1.png", "p2.png", "p3.png"}) {
    EXPECT_EQ(files.count(failed), 0u) << failed;
  }
  // The 404 was asked once, the transient faults three times each (a
  // dropped connection may be sent again once more by the HTTP layer).
  EXPECT_EQ(requestsTo("/large/p0.png").size(), 1u);
  EXPECT_EQ(requestsTo("/large/p2.png").size(), 3u);
  EXPECT_EQ(requestsTo("/large/p3.png").size(), 3u);
  EXPECT_GE(requestsTo("/large/p1.png").size(), 3u);
  EXPECT_LE(requestsTo("/large/p1.png").size(), 6u);
  const auto lines = failureLines(albumFolder());
  ASSERT_EQ(lines.size(), 6u);
  std::size_t photos = 0;
  std::size_t pages = 0;
  for (const auto &line : lines) {
    if (line.find("/large/p0.png") != std::string::npos) {
      EXPECT_TRUE(line.ends_with("\tHTTP 404")) << line;
    }
    photos += line.find("/large/p") != std::string::npos;
    pages += line.find("/photos/get_all") != std::string::npos;
    EXPECT_EQ(line.find("SUB="), std::string::npos);
  }
  EXPECT_EQ(photos, 4u);
  EXPECT_EQ(pages, 2u);
}

TEST_F(AlbumDownloadTest, ABodyThatIsNoWholePhotoKeepsTheEarlierFile) {
  const char *names = R"("names": ["drop.png", "html.png", "empty.png",
      "short.png", "after.png", "untyped.png"])";
  download(std::string(R"({"albums": [{"caption": "a", "photos": 6, )") +
               names + "}]}",
           0);
  const auto folder = albumFolder();
  std::map<std::string, std::string> earlier;
  for (const auto &name : photoFiles(folder)) {
    earlier[name] = testing::readFileBytes(folder / name);
    ASSERT_FALSE(earlier[name].empty()) << name;
  }
  ASSERT_EQ(earlier.size(), 6u);
  std::filesystem::remove(folder / "after.png");
  std::filesystem::remove(folder / "untyped.png");
  // Without the index every photo is asked for again.
  std::filesystem::remove(folder / ".fotoloom-index.json");

  // The photos come one after another on one page: the one after the cut
  // body comes whole over a new connection; a photo without a type is taken
  // by its first bytes.
  download(std::string(R"({"albums": [{"caption": "a", "photos": 6, )") +
               names + R"(}], "photo_faults": {"drop.png": "drop",
               "html.png": "html200", "empty.png": "empty",
               "short.png": "short", "untyped.png": "untyped"}})",
           0);
  EXPECT_EQ(window().lastStatus(), finalStatus({2, 0, 4}));
  EXPECT_EQ(photoFiles(folder),
            (std::set<std::string>{"drop.png", "html.png", "empty.png",
                                   "short.png", "after.png", "untyped.png"}));
  for (const char *kept : {"drop.png", "html.png", "empty.png", "short.png"}) {
    EXPECT_EQ(testing::readFileBytes(folder / kept), earlier[kept]) << kept;
  }
  expectSaved({"after.png", "untyped.png"});
}

// A body that is no picture fails its photo whatever its type says; a
// photo whose name ends in no image extension is saved with its format's,
// and the rerun finds it under that name.
TEST_F(AlbumDownloadTest, OnlyPicturesAreSavedAndUnderPictureNames) {
  const std::string knobs = R"({"albums": [{"caption": "a", "photos": 5,
      "names": ["run.exe", "a.JPEG", "b.webp", "\u202Egpj.exe", "payload.sh"]}],
      "photo_faults": {"payload.sh": "script"}})";
  download(knobs, 0);
  EXPECT_EQ(window().lastStatus(), finalStatus({4, 0, 1}));
  const auto folder = albumFolder();
  EXPECT_EQ(photoFiles(folder),
            (std::set<std::string>{"run.exe.png", "a.JPEG", "b.webp",
                                   "_gpj.exe.png"}));
  EXPECT_EQ(testing::readFileBytes(folder / "run.exe.png"),
            service().exportedPhoto("run.exe", "large"));
  const auto lines = failureLines(folder);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("/large/payload.sh\t"), std::string::npos)
      << lines[0];
  EXPECT_TRUE(
      lines[0].ends_with(platform::utf8Text(outcomeText(0, kErrorNotAPhoto))))
      << lines[0];
  // Asked once: a reply that is no picture would be none the next time.
  const auto asked = servedNames("/large/");
  EXPECT_EQ(std::multiset<std::string>(asked.begin(), asked.end()),
            (std::multiset<std::string>{"run.exe", "a.JPEG", "b.webp",
                                        "\u202Egpj.exe", "payload.sh"}));

  download(knobs, 0);
  EXPECT_EQ(window().lastStatus(), finalStatus({0, 4, 1}));
  EXPECT_EQ(servedNames("/large/"), std::vector<std::string>{"payload.sh"});
}

TEST_F(AlbumDownloadTest, AClaimedCountFetchesOnlyThePagesThatExist) {
  // The list claims 2147483647 photos; the album has 40, on two pages.
  const auto start = std::chrono::steady_clock::now();
  download(R"({"albums": [{"caption": "a", "photos": 40,
      "count": 2147483647}]})",
           0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(window().lastStatus(), finalStatus(40));
  const auto pages = pagesAsked(requestsTo("/photos/get_all"));
  EXPECT_EQ(pages.count(1), 1u);
  EXPECT_EQ(pages.count(2), 1u);
  // The pages beyond the end that were out before the first empty page came
  // back: a handful, not millions.
  EXPECT_LE(pages.size(), 20u);
  EXPECT_EQ(appState().pagesDone.load(), static_cast<int>(pages.size()));
  EXPECT_EQ(photoFiles(albumFolder()).size(), 40u);
}

TEST_F(AlbumDownloadTest, NamesAreSavedInsideTheAlbumFolder) {
  download(R"({"albums": [{"caption": "旅行: 2014/夏 🌊 ..",
      "photos": 4, "names": ["a\\b.png", "c:d.png", "e..f.png", "sub/g.png"]}]})",
           0);
  EXPECT_EQ(window().lastStatus(), finalStatus(4));
  const auto folder = albumFolder();
  EXPECT_EQ(folder.parent_path(),
            programFolder() / testing::utf8Path("样例用户"));
  EXPECT_EQ(folder.filename(), testing::utf8Path("旅行_ 2014_夏 🌊___"));
  EXPECT_EQ(
      photoFiles(folder),
      (std::set<std::string>{"a_b.png", "c_d.png", "e..f.png", "sub_g.png"}));
  expectSaved({"a\\b.png", "c:d.png", "e..f.png", "sub/g.png"});
}

// Names that code page 936 lacks are kept whole on the way to addresses,
// folders and files: each photo is fetched at its own address (a "?" or
// "#" in a name starts no query or fragment) and saved under its whole
// name, and two albums whose names differ only in an emoji get two folders.
// A rerun finds every one of them in the index.
TEST_F(AlbumDownloadTest, NamesBeyondTheCodePageAreKeptWhole) {
  const std::string knobs = R"({"albums": [
      {"caption": "旅行😀", "photos": 7, "names": ["猫😀 #1.png", "猫😺 #1.png",
          "Ñandú ß 100%.png", "日本語の写真.png", "a b+c.png", "q?.png",
          "微博配图.png"]},
      {"caption": "旅行😺", "photos": 2, "names": ["猫😀 #1.png", "狗🐶?.png"]}],
      "photo_faults": {"狗🐶?.png": "status404"}})";
  const std::vector<std::string> names = {
      "猫😀 #1.png", "猫😺 #1.png", "Ñandú ß 100%.png", "日本語の写真.png",
      "a b+c.png",  "q?.png",     "微博配图.png"};
  download(knobs, 0);
  EXPECT_EQ(window().lastStatus(), finalStatus(7));
  const auto first = albumFolder();
  EXPECT_EQ(first.filename().string(), "旅行😀");
  EXPECT_EQ(photoFiles(first),
            (std::set<std::string>{"猫😀 #1.png", "猫😺 #1.png",
                                   "Ñandú ß 100%.png", "日本語の写真.png",
                                   "a b+c.png", "q_.png", "微博配图.png"}));
  expectSaved(names);
  const auto asked = servedNames("/large/");
  EXPECT_EQ(std::multiset<std::string>(asked.begin(), asked.end()),
            std::multiset<std::string>(names.begin(), names.end()));
  for (const auto &request : service().requests()) {
    if (request.role == "image") {
      EXPECT_TRUE(request.query.empty()) << request.path;
    }
  }
  EXPECT_FALSE(std::filesystem::exists(first / std::string(kFailureFileName)));

  // The second album: its own folder; its failed photo is named whole in
  // the failure file and the request log, by its encoded address.
  download(knobs, 1);
  EXPECT_EQ(window().lastStatus(), finalStatus({1, 0, 1}));
  EXPECT_EQ(albumFolder().filename().string(), "旅行😺");
  EXPECT_NE(albumFolder(), first);
  EXPECT_EQ(photoFiles(albumFolder()), std::set<std::string>{"猫😀 #1.png"});
  EXPECT_EQ(photoFiles(first).size(), 7u);
  const std::string encoded = "/large/%E7%8B%97%F0%9F%90%B6%3F.png";
  EXPECT_EQ(failureLines(albumFolder()),
            std::vector<std::string>{"https://" + service().imageHost() +
                                     encoded + "\tHTTP 404"});
  const std::string log = testing::readFileBytes(programFolder() / "state" /
                                                 "fotoloom" / "requests.log");
  EXPECT_NE(log.find(encoded + "\tHTTP 404"), std::string::npos) << log;

  download(knobs, 0);
  EXPECT_EQ(window().lastStatus(), finalStatus({0, 7, 0}));
  EXPECT_TRUE(servedNames("/").empty());
}

// Albums whose names clean to one name get a folder each: the second is
// saved whole, not skipped as the first's photos of the same names.
TEST_F(AlbumDownloadTest, AlbumsThatCleanToOneNameAreBothSavedWhole) {
  const std::string knobs = R"({"albums": [
      {"caption": "a/b", "photos": 3, "names": ["p1.png", "p2.png", "p3.png"]},
      {"caption": "a\\b", "photos": 3, "names": ["p1.png", "p2.png", "p3.png"]}
  ]})";
  download(knobs, 0);
  EXPECT_EQ(window().lastStatus(), finalStatus(3));
  const auto first = albumFolder();
  download(knobs, 1);
  EXPECT_EQ(window().lastStatus(), finalStatus(3));
  const auto second = albumFolder();
  EXPECT_EQ(first.filename().string(), "a_b");
  EXPECT_EQ(second.filename().string(), "a_b (2)");
  for (const auto &folder : {first, second}) {
    EXPECT_EQ(photoFiles(folder),
              (std::set<std::string>{"p1.png", "p2.png", "p3.png"}));
  }
  expectSaved({"p1.png", "p2.png", "p3.png"});
  // The list still shows each album's own name.
  EXPECT_EQ(platform::utf8Text(window().cellTextW(Control::超级列表框1, 1, 1)),
            "a\\b");
}

// Photos named like the program's own files or like a device are saved
// under names of their own (ending, as every photo's, in an image
// extension), and a rerun finds each of them whole.
TEST_F(AlbumDownloadTest, PhotosNamedLikeTheProgramsFilesAreKept) {
  std::map<std::string, std::string> savedAs = {
      {".fotoloom-index.json", "_.fotoloom-index.json.png"},
      {"下载失败.txt", "_下载失败.txt.png"},
      {".fotoloom-x.tmp", "_.fotoloom-x.tmp.png"},
      {".fotoloom-x.jpg", "_.fotoloom-x.jpg"}};
#ifndef _WIN32
  // A Windows process cannot open a file of a device's name at all, so
  // there the demo's own copy of it, the oracle, cannot be read (and its
  // removal hangs); the mapping itself is checked on every system with the
  // path components.
  savedAs.emplace("CON.jpg", "_CON.jpg");
#endif
  std::string names;
  for (const auto &entry : savedAs) {
    names += (names.empty() ? "\"" : ", \"") + entry.first + "\"";
  }
  const int count = static_cast<int>(savedAs.size());
  const std::string knobs = R"({"albums": [{"caption": "a", "photos": )" +
                            std::to_string(count) + R"(, "names": [)" + names +
                            "]}]}";
  download(knobs, 0);
  EXPECT_EQ(window().lastStatus(), finalStatus(count));
  const auto folder = albumFolder();
  for (const auto &[served, saved] : savedAs) {
    SCOPED_TRACE(saved);
    const std::string bytes =
        testing::readFileBytes(folder / testing::utf8Path(saved));
    EXPECT_FALSE(bytes.empty());
    EXPECT_TRUE(bytes == service().exportedPhoto(served, "large"));
  }
  download(knobs, 0);
  EXPECT_EQ(window().lastStatus(), finalStatus({0, count, 0}));
  EXPECT_TRUE(servedNames("/").empty());
  for (const auto &[served, saved] : savedAs) {
    EXPECT_TRUE(std::filesystem::exists(folder / testing::utf8Path(saved)))
        << saved;
  }
}

// A NUL inside a name is mapped like any character no name may hold, not
// taken as the name's end, which would give `a` to the photo `a\0b.jpg`.
TEST_F(AlbumDownloadTest, ANulInsideAPhotoNameIsMappedNotCut) {
  const std::string knobs = R"({"albums": [{"caption": "a", "photos": 2, )"
                            R"("names": ["a\u0000b.jpg", "a\u0000c.jpg"]}]})";
  download(knobs, 0);
  EXPECT_EQ(window().lastStatus(), finalStatus(2));
  const auto folder = albumFolder();
  EXPECT_FALSE(std::filesystem::exists(folder / "a"));
  for (const std::string last : {"b", "c"}) {
    const std::string bytes =
        testing::readFileBytes(folder / ("a_" + last + ".jpg"));
    EXPECT_FALSE(bytes.empty()) << last;
    EXPECT_TRUE(bytes == service().exportedPhoto(
                             std::string("a\0", 2) + last + ".jpg", "large"))
        << last;
  }
  download(knobs, 0);
  EXPECT_EQ(window().lastStatus(), finalStatus({0, 2, 0}));
}

TEST_F(AlbumDownloadTest, SizeSegmentPicksTheImage) {
  appState().sizeSegment.store("thumb300");
  download(R"({"albums": [{"caption": "a", "photos": 1, "names": ["x.png"]}]})",
           0);
  const auto names = servedNames("/thumb300/");
  ASSERT_EQ(names.size(), 1u);
  const std::string saved = testing::readFileBytes(albumFolder() / "x.png");
  EXPECT_FALSE(saved.empty());
  EXPECT_NE(saved, service().exportedPhoto("x.png", "large"));
}

TEST_F(AlbumDownloadTest, ShowsProgressAndKeepsTheControlsDisabledMeanwhile) {
  download(R"({"albums": [{"caption": "a", "photos": 40}],
               "photo_delay_ms": 5})",
           0);
  const auto statuses = window().statusTexts();
  const std::string running = program("状态:正在下载,已下载 ");
  std::size_t progress = 0;
  for (const auto &status : statuses) {
    progress += status.starts_with(running);
  }
  EXPECT_GE(progress, 1u);
  EXPECT_GE(window().repaints(), 1);
  EXPECT_EQ(statuses.back(), finalStatus(40));
  // After the analysis' enable: disabled once the tasks are posted, enabled
  // at the end.
  const auto switches = window().switches();
  ASSERT_GE(switches.size(), 12u);
  EXPECT_TRUE(switches[switches.size() - 12].disabled);
  EXPECT_FALSE(switches.back().disabled);
}

TEST_F(AlbumDownloadTest, TickedBoxOpensTheFolderWhenDone) {
  std::mutex mutex;
  std::vector<platform::ShellCall> calls;
  platform::testing::setShellLauncher([&](const platform::ShellCall &call) {
    std::lock_guard lock(mutex);
    calls.push_back(call);
    return 42;
  });
  window().setTicked(Control::选择框1, true);
  download(R"({"albums": [{"caption": "相册", "photos": 1}]})", 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls.front().verb, "open");
  EXPECT_EQ(testing::utf8Path(calls.front().file), albumFolder());

  window().setTicked(Control::选择框1, false);
  download(R"({"albums": [{"caption": "相册", "photos": 1}]})", 0);
  EXPECT_EQ(calls.size(), 1u);
}

// The pic_names of the album's photos as the service lists them, in order.
std::vector<std::string> photoNames(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    names.push_back("n" + std::to_string(i) + ".png");
  }
  return names;
}

std::string namesJson(const std::vector<std::string> &names) {
  std::string json;
  for (const auto &name : names) {
    json += (json.empty() ? "\"" : ", \"") + name + "\"";
  }
  return "[" + json + "]";
}

std::string albumKnobs(int photos, const std::string &more = "") {
  return R"({"albums": [{"caption": "a", "photos": )" + std::to_string(photos) +
         R"(, "names": )" + namesJson(photoNames(photos)) + "}]" + more + "}";
}

TEST_F(AlbumDownloadTest, ThrottledRunStillSavesEveryPhotoWhole) {
  // The album host throttles the first page requests, the photo host some
  // photos, with and without Retry-After; every worker waits (virtually)
  // and the run ends with every photo.
  download(albumKnobs(70, R"(, "require_referer": true,
      "throttle": [{"role": "album", "path": "/photos/get_all",
                    "status": 418, "first": 3},
                   {"role": "image", "path": "/large/", "status": 429,
                    "first": 4, "retry_after": "40"}])"),
           0);
  EXPECT_EQ(window().lastStatus(), finalStatus(70));
  expectSaved(photoNames(70));
  EXPECT_EQ(photoFiles(albumFolder()).size(), 70u);
  EXPECT_FALSE(std::filesystem::exists(albumFolder() /
                                       testing::utf8Path(kFailureFileName)));
  // The gate's waits were at least the throttling back-off, on the
  // virtual clock.
  const auto sleeps = pacer().sleeps();
  EXPECT_NE(std::find_if(sleeps.begin(), sleeps.end(),
                         [](DWORD ms) { return ms >= 24'000; }),
            sleeps.end());
  const std::string log = testing::readFileBytes(programFolder() / "state" /
                                                 "fotoloom" / "requests.log");
  EXPECT_NE(log.find("\tHTTP 418\t"), std::string::npos) << log;
  EXPECT_NE(log.find("\tHTTP 429\t"), std::string::npos) << log;
  EXPECT_EQ(log.find('?'), std::string::npos) << log;
}

// The throttles are the process's: a throttle that the analysis met paces
// the page requests of the download that follows; without one, the same
// download goes unpaced.
TEST_F(AlbumDownloadTest, AThrottleSeenByTheAnalysisPacesTheDownloadAfterIt) {
  for (const bool throttled : {true, false}) {
    SCOPED_TRACE(throttled ? "throttled analysis" : "quiet analysis");
    processThrottles().renew();
    const std::string rule = R"(, "throttle": [{"role": "album",
        "path": "/albums/get_all", "status": 418, "first": 1}])";
    // A short last page: four page requests and no fifth.
    service().setKnobs(albumKnobs(4 * 32 - 1, throttled ? rule : ""));
    analyse(profileAddress());
    ASSERT_EQ(window().rows().size(), 2u);
    EXPECT_EQ(processThrottles()
                  .forAddress("https://" + service().albumHost() + "/")
                  .pageSpacing.intervalMs(pacer()),
              throttled ? kPacingStartMs : 0u);
    service().clearRequests();
    const std::size_t before = pacer().sleeps().size();
    window().selectRow(0);
    runAlbumDownload(job());
    EXPECT_EQ(window().lastStatus(), finalStatus(4 * 32 - 1));
    EXPECT_EQ(requestsTo("/photos/get_all").size(), 4u);

    const std::vector<DWORD> all = pacer().sleeps();
    const std::vector<DWORD> during(all.begin() + before, all.end());
    if (throttled) {
      // Paced at the interval the analysis's throttle set: waits, none
      // longer than the three turns that four page requests can lie ahead.
      // (Other waits move the virtual clock too, so the turns' count and
      // their sum are not fixed.)
      EXPECT_FALSE(during.empty());
      EXPECT_TRUE(std::ranges::all_of(during, [](DWORD ms) {
        return ms > 0 && ms <= 3 * kPacingStartMs;
      })) << ::testing::PrintToString(during);
    } else {
      EXPECT_TRUE(during.empty()) << ::testing::PrintToString(during);
    }
    std::filesystem::remove_all(albumFolder()); // no rerun next round
  }
}

// Ten transfers whatever the album's shape: the photos of one page go out
// ten at once. The photo host answers none of the first ten until all ten
// wait together (a 504 for each after 30 s if they never do).
TEST_F(AlbumDownloadTest, TenPhotosOfOnePageAreInFlightAtOnce) {
  download(albumKnobs(20, R"(, "gather_photos": 10)"), 0);
  EXPECT_EQ(window().lastStatus(), finalStatus(20));
  EXPECT_EQ(requestsTo("/photos/get_all").size(), 1u);
  EXPECT_EQ(servedNames("/large/").size(), 20u); // not one tried again
  expectSaved(photoNames(20));
  EXPECT_EQ(appState().photosDone.load(), 20);
  EXPECT_EQ(appState().pagesDone.load(), 1);
}

TEST_F(AlbumDownloadTest, StalledAndShortTransfersAreTriedAgain) {
  // A stall longer than the limit and a body cut short, once each: both
  // are tried again and come whole.
  appState().stallLimitMs = 300;
  download(albumKnobs(4, R"(, "stalls": {"n1.png": {"ms": 5000, "times": 1}},
      "short_bodies": {"n2.png": {"times": 1}})"),
           0);
  EXPECT_EQ(window().lastStatus(), finalStatus(4));
  expectSaved(photoNames(4));
  EXPECT_EQ(requestsTo("/large/n1.png").size(), 2u);
  EXPECT_EQ(requestsTo("/large/n2.png").size(), 2u);
  EXPECT_EQ(requestsTo("/large/n0.png").size(), 1u);
}

TEST_F(AlbumDownloadTest, BodiesThatStayShortAreFailuresNeverFiles) {
  download(albumKnobs(3, R"(, "short_bodies": {"n1.png": {"times": "all"}})"),
           0);
  EXPECT_EQ(window().lastStatus(), finalStatus({2, 0, 1}));
  EXPECT_EQ(photoFiles(albumFolder()),
            (std::set<std::string>{"n0.png", "n2.png"}));
  EXPECT_EQ(requestsTo("/large/n1.png").size(), 3u);
  const auto lines = failureLines(albumFolder());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("/large/n1.png\t"), std::string::npos) << lines[0];
}

// The window's 单选框2 names the photos by their posts; 单选框1 (or
// neither) by their ids. With 保存照片说明 (XMP) ticked, where this build
// writes sidecars, each photo has one.
TEST_F(AlbumDownloadTest, TheSecondRadioButtonNamesByPost) {
  const std::string knobs = R"({"albums": [{"caption": "a", "photos": 2,
      "names": ["p0.png", "p1.png"], "captions": ["猫", "狗"]}]})";
  window().setTicked(Control::单选框2, true);
  const bool sidecars = platform::xmpSidecarsAvailable();
  appState().sidecars = sidecars;
  download(knobs, 0);
  ASSERT_EQ(window().lastStatus(), finalStatus(2));
  std::set<std::string> expected = {"2016-05-01 猫.png", "2016-05-01 狗.png"};
  if (sidecars) {
    expected.insert({"2016-05-01 猫.png.xmp", "2016-05-01 狗.png.xmp"});
  }
  EXPECT_EQ(photoFiles(albumFolder()), expected);
  appState().sidecars = false;
  window().setTicked(Control::单选框2, false);
  window().setTicked(Control::单选框1, true);
  download(knobs, 0);
  EXPECT_EQ(window().lastStatus(), finalStatus({0, 2, 0}));
  expected = {"p0.png", "p1.png"};
  if (sidecars) {
    expected.insert({"p0.png.xmp", "p1.png.xmp"});
  }
  EXPECT_EQ(photoFiles(albumFolder()), expected);
}

TEST_F(AlbumDownloadTest, RerunFetchesOnlyWhatIsMissing) {
  const std::string knobs = albumKnobs(40);
  download(knobs, 0);
  ASSERT_EQ(window().lastStatus(), finalStatus(40));
  const auto folder = albumFolder();

  // All there: no photo request at all.
  download(knobs, 0);
  EXPECT_EQ(window().lastStatus(), finalStatus({0, 40, 0}));
  EXPECT_EQ(appState().photosDone.load(), 40);
  EXPECT_TRUE(servedNames("/").empty());

  // A removed file, a file of another length, and a killed run's
  // temporary file: the two are fetched again, the temporary file goes.
  std::filesystem::remove(folder / "n3.png");
  std::filesystem::resize_file(folder / "n5.png", 10);
  std::ofstream(folder / ".fotoloom-99-1.tmp") << "half";
  download(knobs, 0);
  EXPECT_EQ(window().lastStatus(), finalStatus({2, 38, 0}));
  const auto fetched = servedNames("/large/");
  EXPECT_EQ(std::set<std::string>(fetched.begin(), fetched.end()),
            (std::set<std::string>{"n3.png", "n5.png"}));
  expectSaved(photoNames(40));
  EXPECT_FALSE(std::filesystem::exists(folder / ".fotoloom-99-1.tmp"));

  // Another size fetches every photo again.
  appState().sizeSegment.store("thumb300");
  download(knobs, 0);
  EXPECT_EQ(window().lastStatus(), finalStatus(40));
  EXPECT_EQ(servedNames("/thumb300/").size(), 40u);
}

TEST_F(AlbumDownloadTest, PermanentFailuresAreNamedAndFetchedByTheRerun) {
  const std::string faults =
      R"(, "photo_faults": {"n4.png": "status404", "n7.png": "html200"})";
  download(albumKnobs(10, faults), 0);
  EXPECT_EQ(window().lastStatus(), finalStatus({8, 0, 2}));
  // Not tried again: a 404 and a page that is no photo.
  EXPECT_EQ(requestsTo("/large/n4.png").size(), 1u);
  EXPECT_EQ(requestsTo("/large/n7.png").size(), 1u);
  const auto lines = failureLines(albumFolder());
  ASSERT_EQ(lines.size(), 2u);
  const std::string image = "https://" + service().imageHost();
  EXPECT_EQ(lines[0], image + "/large/n4.png\tHTTP 404");
  EXPECT_TRUE(lines[1].starts_with(image + "/large/n7.png\t")) << lines[1];
  // Both are in the request log too, once each.
  const std::string log = testing::readFileBytes(programFolder() / "state" /
                                                 "fotoloom" / "requests.log");
  EXPECT_NE(log.find("/large/n4.png\tHTTP 404\tattempt 1\tgave up"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("/large/n7.png\t"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);

  // The rerun fetches just those two; with no failure left the file goes.
  download(albumKnobs(10), 0);
  EXPECT_EQ(window().lastStatus(), finalStatus({2, 8, 0}));
  const auto fetched = servedNames("/large/");
  EXPECT_EQ(std::set<std::string>(fetched.begin(), fetched.end()),
            (std::set<std::string>{"n4.png", "n7.png"}));
  EXPECT_FALSE(std::filesystem::exists(albumFolder() /
                                       testing::utf8Path(kFailureFileName)));
}

// Whatever is where the album's folder would go, when it is no folder
// itself (a photo of the owner's folder named like the album, a link), it
// is neither written into, nor opened, nor its photos asked for: each fails
// as unwritable, and the status says so.
TEST_F(AlbumDownloadTest, AnUnwritableFolderIsAFailureTheStatusNames) {
  std::mutex mutex;
  std::vector<platform::ShellCall> calls;
  platform::testing::setShellLauncher([&](const platform::ShellCall &call) {
    std::lock_guard lock(mutex);
    calls.push_back(call);
    return 42;
  });
  window().setTicked(Control::选择框1, true);
  const std::filesystem::path owner =
      programFolder() / testing::utf8Path("样例用户");
  const std::filesystem::path elsewhere = programFolder() / "elsewhere";
  std::filesystem::create_directories(owner);
  std::filesystem::create_directory(elsewhere);
  namespace fs = std::filesystem;
  const struct {
    const char *name;
    void (*put)(const fs::path &at, const fs::path &elsewhere);
  } cases[] = {
      {"a file", [](const fs::path &at,
                    const fs::path &) { std::ofstream(at) << "in the way"; }},
#ifndef _WIN32
      // Windows lets only a privileged process make links.
      {"a link to a folder elsewhere",
       [](const fs::path &at, const fs::path &to) {
         fs::create_directory_symlink(to, at);
       }},
      {"a link to nothing",
       [](const fs::path &at, const fs::path &to) {
         fs::create_symlink(to / "nothing", at);
       }},
#endif
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path at = owner / "a";
    fs::remove_all(at);
    c.put(at, elsewhere);
    const fs::file_status before = fs::symlink_status(at);
    download(albumKnobs(3), 0);
    EXPECT_TRUE(
        window().lastStatus().starts_with(program("状态:无法写入相册文件夹")))
        << platform::utf8Text(window().lastStatus());
    EXPECT_TRUE(window().lastStatus().ends_with(program(",失败 3张")));
    // Nothing to be gained by asking for photos that cannot be kept.
    EXPECT_TRUE(servedNames("/large/").empty());
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(fs::is_empty(elsewhere));
    EXPECT_EQ(fs::symlink_status(at).type(), before.type());
    if (fs::is_regular_file(fs::symlink_status(at))) {
      EXPECT_EQ(testing::readFileBytes(at), "in the way");
    }
  }
  // The folder itself, once it is one, opens.
  fs::remove_all(owner / "a");
  download(albumKnobs(3), 0);
  EXPECT_EQ(window().lastStatus(), finalStatus(3));
  EXPECT_EQ(calls.size(), 1u);
}

// What a front end without a window sees: the core's own outcome and
// events, with nothing read back from the folder.
class DownloadCoreTest : public AlbumDownloadTest {
protected:
  struct Recorder final : DownloadObserver {
    void onPagesPosted() override { events.push_back("posted"); }
    void onFolderBusy() override { events.push_back("folder busy"); }
    void onProgress(const DownloadProgress &progress) override {
      events.push_back("progress");
      photos.push_back(progress.photosDone);
    }
    std::vector<std::string> events;
    std::vector<std::int32_t> photos;
  };

  // Analyses with `knobs`, then downloads row `row`, with `downloadKnobs`
  // from then on when given.
  DownloadOutcome downloadRow(const std::string &knobs, int row,
                              const std::string &downloadKnobs = {},
                              PhotoNaming naming = PhotoNaming::id) {
    service().setKnobs(knobs);
    analyse(profileAddress());
    if (!downloadKnobs.empty())
      service().setKnobs(downloadKnobs);
    service().clearRequests();
    const AppState &app = appState();
    const std::u16string folder = albumFolderOf(
        app.ownerFolder,
        albumFolderNames(app.albumListJson)[static_cast<std::size_t>(row)]);
    DownloadPlan plan =
        makeDownloadPlan({app.ownerUid, app.albumListJson, app.likesJson}, row,
                         folder, "large", app.sessionCookies);
    plan.naming = naming;
    return downloadAlbum(
        plan, recorder,
        {app.downloadPool, pacer(), app.stallLimitMs, pages, photos, &stop});
  }

  Recorder recorder;
  std::atomic<std::int32_t> pages{0};
  std::atomic<std::int32_t> photos{0};
  std::atomic<bool> stop{false};
};

TEST_F(DownloadCoreTest, TheOutcomeNamesEveryFailureAndThePhotosOfLostPages) {
  const DownloadOutcome outcome = downloadRow(
      R"({"albums": [{"caption": "a", "photos": 80, "album_id": "42",
          "names": ["p0.png", "p1.png"]}],
          "page_faults": {"42:2": "status404", "42:3": "malformed"},
          "photo_faults": {"p0.png": "status404"}})",
      0);
  EXPECT_EQ(outcome.saved, 31);
  EXPECT_EQ(outcome.photosFailed, 1);
  // Page 2 would have listed 32 photos, the last page the 16 left.
  EXPECT_EQ(outcome.pagesFailed, (std::vector<std::int32_t>{2, 3}));
  EXPECT_EQ(outcome.photosOnFailedPages, 48);
  EXPECT_EQ(outcome.photosMissing(), 49);
  EXPECT_FALSE(outcome.sessionGone);
  ASSERT_EQ(outcome.failures.size(), 3u);
  EXPECT_TRUE(std::is_sorted(
      outcome.failures.begin(), outcome.failures.end(),
      [](const auto &a, const auto &b) { return a.address < b.address; }));
  const auto photo = std::ranges::find_if(outcome.failures, [](const auto &f) {
    return f.address.ends_with("/large/p0.png");
  });
  ASSERT_NE(photo, outcome.failures.end());
  EXPECT_EQ(photo->reason, "HTTP 404");
  EXPECT_TRUE(outcome.failureFileUpToDate);
  EXPECT_EQ(failureLines(hostPath(outcome.folder)).size(), 3u);
  ASSERT_FALSE(recorder.events.empty());
  EXPECT_EQ(recorder.events.front(), "posted");
}

TEST_F(DownloadCoreTest, PagesRefusedForTheSessionSayThatItIsGone) {
  const DownloadOutcome outcome =
      downloadRow(R"({"albums": [{"caption": "a", "photos": 3}]})", 0,
                  R"({"albums": [{"caption": "a", "photos": 3}],
                      "session_expired": true})");
  EXPECT_TRUE(outcome.sessionGone);
  EXPECT_EQ(outcome.saved, 0);
  EXPECT_EQ(outcome.photosOnFailedPages, 3);
}

// The command line's Ctrl-C: a run stopped halfway keeps every photo it
// saved, whole and in the index, leaves no temporary file, and the rerun
// asks only for the photos the stopped run did not save.
TEST_F(DownloadCoreTest, AStoppedRunIsResumedByTheRerun) {
  constexpr int kPhotos = 64;
  const std::string knobs = albumKnobs(kPhotos, R"(, "photo_delay_ms": 30)");
  std::thread stopper([this] {
    EXPECT_TRUE(testing::waitUntil([this] { return photos.load() >= 16; }));
    stop = true;
  });
  const DownloadOutcome first = downloadRow(knobs, 0);
  stopper.join();
  EXPECT_TRUE(first.stopped);
  EXPECT_GE(first.saved, 16);
  EXPECT_LT(first.saved, kPhotos);
  const auto folder = hostPath(first.folder);
  const std::set<std::string> kept = photoFiles(folder);
  EXPECT_EQ(kept.size(), static_cast<std::size_t>(first.saved));
  for (const std::string &name : testing::filesIn(folder)) {
    EXPECT_FALSE(name.ends_with(".tmp")) << name;
  }
  for (const std::string &name : kept) {
    EXPECT_EQ(testing::readFileBytes(folder / name),
              service().exportedPhoto(name, "large"))
        << name;
  }

  stop = false;
  const DownloadOutcome rerun = downloadRow(albumKnobs(kPhotos), 0);
  EXPECT_FALSE(rerun.stopped);
  EXPECT_EQ(rerun.skipped, first.saved);
  EXPECT_EQ(rerun.saved, kPhotos - first.saved);
  const auto fetched = servedNames("/large/");
  EXPECT_EQ(fetched.size(), static_cast<std::size_t>(kPhotos - first.saved));
  for (const std::string &name : fetched) {
    EXPECT_FALSE(kept.contains(name)) << name << " fetched again";
  }
  EXPECT_EQ(photoFiles(folder).size(), static_cast<std::size_t>(kPhotos));
}

// Every saved file bears its photo's date: the photo's timestamp (a
// number or a text), else its created_at, else the album's creation date.
TEST_F(DownloadCoreTest, SavedFilesBearThePhotosDates) {
  const DownloadOutcome outcome = downloadRow(
      R"({"albums": [{"caption": "a", "photos": 4, "created_at": "2014-07-26",
          "names": ["t.png", "s.png", "c.png", "none.png"],
          "timestamps": [1500000000, "1500000001", null, null],
          "photo_dates": [null, null, "2015-03-04 05:06:07", null]}]})",
      0);
  ASSERT_EQ(outcome.saved, 4);
  const std::pair<const char16_t *, std::int64_t> dates[] = {
      {u"t.png", 1500000000},
      {u"s.png", 1500000001},
      {u"c.png", 1425416767}, // 05:06:07 in China, UTC+8
      {u"none.png", 1406304000}};
  for (const auto &[name, date] : dates) {
    EXPECT_EQ(platform::modifiedTime(outcome.folder + u"\\" + name), date)
        << platform::utf8Text(name);
  }
}

// Photos named by their post: day and caption, the caption's white space
// folded and cut to 60 characters, a number where two would share a name
// (across pages too, whichever page comes back first), the id where no
// caption is; the same names on a fresh run.
TEST_F(DownloadCoreTest, PostNamesAreReadableDistinctAndStable) {
  // 40 photos over two pages, the first page slow, so that the second
  // would be named first if anything went out of order; photo 33 shares
  // photos 0 and 1's post.
  std::vector<std::string> captions = {
      R"("海边 日落")", R"("海边  日落")",
      R"("")",          "null",
      R"("a/b\n c")",   R"("HELLO")",
      R"("hello")",     "\"" + std::string(70, 'x') + "\""};
  captions.resize(33, "null");
  captions.push_back(R"("海边\t日落 ")");
  std::string captionList;
  std::string timestampList;
  for (const std::string &caption : captions) {
    captionList += (captionList.empty() ? "[" : ", ") + caption;
    timestampList +=
        (timestampList.empty() ? "[" : ", ") + std::string("1462060800");
  }
  const std::string knobs =
      R"({"albums": [{"caption": "a", "photos": 40, "album_id": "42",
          "names": )" +
      namesJson(photoNames(40)) + R"(, "captions": )" + captionList +
      R"(], "timestamps": )" + timestampList + R"(]}],
          "page_faults": {"42:1": "slow:300"}})";
  const DownloadOutcome first = downloadRow(knobs, 0, {}, PhotoNaming::post);
  ASSERT_EQ(first.saved, 40);
  const auto folder = hostPath(first.folder);
  const std::set<std::string> names = photoFiles(folder);
  for (const char *expected :
       {"2016-05-01 海边 日落.png", "2016-05-01 海边 日落 (2).png", "n2.png",
        "n3.png", "2016-05-01 a_b c.png", "2016-05-01 HELLO.png",
        "2016-05-01 hello (2).png"}) {
    EXPECT_TRUE(names.contains(expected)) << expected;
  }
  EXPECT_TRUE(names.contains("2016-05-01 " + std::string(60, 'x') + ".png"));
  EXPECT_TRUE(names.contains("n8.png"));
  EXPECT_TRUE(names.contains("2016-05-01 海边 日落 (3).png"));
  // Photo 34 onwards keep the demo's captions ("第35张照片 #42", ...) and
  // its hourly timestamps: 34 hours past midnight is May 2nd.
  EXPECT_TRUE(names.contains("2016-05-02 第35张照片 #42.png"));
  EXPECT_TRUE(names.contains("2016-05-02 第40张照片 #42.png"));
  EXPECT_EQ(names.size(), 40u);
  EXPECT_TRUE(testing::readFileBytes(
                  folder / testing::utf8Path("2016-05-01 海边 日落 (2).png")) ==
              service().exportedPhoto("n1.png", "large"));

  // A rerun asks for nothing; a fresh run of the same album gives the same
  // names.
  const DownloadOutcome rerun = downloadRow(knobs, 0, {}, PhotoNaming::post);
  EXPECT_EQ(rerun.skipped, 40);
  EXPECT_TRUE(servedNames("/large/").empty());
  std::filesystem::remove_all(folder);
  ASSERT_EQ(downloadRow(knobs, 0, {}, PhotoNaming::post).saved, 40);
  EXPECT_EQ(photoFiles(folder), names);
}

// A change of naming renames the saved photos in place: no photo is
// fetched again, each file keeps its bytes and its date, and the index
// follows, back and forth.
TEST_F(DownloadCoreTest, AnotherNamingRenamesInsteadOfFetching) {
  const std::string knobs = albumKnobs(5, "");
  const DownloadOutcome byId = downloadRow(knobs, 0);
  ASSERT_EQ(byId.saved, 5);
  const auto folder = hostPath(byId.folder);
  const std::set<std::string> idNames = photoFiles(folder);
  EXPECT_EQ(idNames, (std::set<std::string>{"n0.png", "n1.png", "n2.png",
                                            "n3.png", "n4.png"}));

  const DownloadOutcome byPost = downloadRow(knobs, 0, {}, PhotoNaming::post);
  EXPECT_EQ(byPost.skipped, 5);
  EXPECT_EQ(byPost.saved, 0);
  EXPECT_TRUE(servedNames("/large/").empty());
  const std::set<std::string> postNames = photoFiles(folder);
  ASSERT_EQ(postNames.size(), 5u);
  EXPECT_TRUE(postNames.contains(
      "2016-05-01 第3张照片 #" +
      appState().albumListJson.getString("data.album_list.[0].album_id") +
      ".png"));
  for (const std::string &name : postNames) {
    EXPECT_FALSE(idNames.contains(name)) << name;
  }

  const DownloadOutcome back = downloadRow(knobs, 0);
  EXPECT_EQ(back.skipped, 5);
  EXPECT_TRUE(servedNames("/large/").empty());
  EXPECT_EQ(photoFiles(folder), idNames);
  EXPECT_TRUE(testing::readFileBytes(folder / "n2.png") ==
              service().exportedPhoto("n2.png", "large"));
  EXPECT_EQ(platform::modifiedTime(byId.folder + u"\\n2.png"),
            1462060800 + 2 * 3600);
  AlbumIndex index(byId.folder);
  EXPECT_EQ(index.size(), 5u);
}

// The check of a backup tells each kind of damage, and the repair fetches
// exactly the damaged photos again, whole, with their dates.
TEST_F(DownloadCoreTest, ABackupCheckTellsEachDamageAndTheRepairMendsIt) {
  const DownloadOutcome saved = downloadRow(albumKnobs(6), 0);
  ASSERT_EQ(saved.saved, 6);
  const auto folder = hostPath(saved.folder);
  BackupCheckObserver quiet;
  const FolderCheck intact = checkBackupFolder(saved.folder, quiet);
  EXPECT_EQ(intact.photos, 6);
  EXPECT_TRUE(intact.damaged.empty());
  EXPECT_EQ(backupFolders(saved.folder),
            std::vector<std::u16string>{saved.folder});

  const auto change = [&](const char *name, auto edit) {
    std::string bytes = testing::readFileBytes(folder / name);
    edit(bytes);
    std::ofstream(folder / name, std::ios::binary | std::ios::trunc) << bytes;
  };
  change("n0.png", [](std::string &b) { b[b.size() / 2] ^= 1; });
  change("n1.png", [](std::string &b) { b.resize(b.size() - 1); });
  std::filesystem::remove(folder / "n2.png");
  // A record without a digest (an older index) still tells a cut picture.
  change("n3.png",
         [](std::string &b) { b.replace(b.size() - 12, 12, 12, 'x'); });
  {
    AlbumIndex index(saved.folder);
    AlbumIndex::Saved older = *index.savedPhoto(u"n3.png", "large");
    older.photo.sha256.clear();
    index.record(u"n3.png", older.photo);
  }
  const FolderCheck damaged = checkBackupFolder(saved.folder, quiet);
  std::map<std::string, PhotoDamage> found;
  for (const DamagedPhoto &photo : damaged.damaged) {
    found[platform::utf8Text(photo.saved.name)] = photo.damage;
  }
  EXPECT_EQ(found, (std::map<std::string, PhotoDamage>{
                       {"n0.png", PhotoDamage::wrongHash},
                       {"n1.png", PhotoDamage::wrongLength},
                       {"n2.png", PhotoDamage::missing},
                       {"n3.png", PhotoDamage::notWholePicture}}));

  service().clearRequests();
  ServiceClient client(pacer(), appState().stallLimitMs);
  const RepairOutcome repair =
      repairBackupFolder(saved.folder, damaged.damaged, client);
  EXPECT_EQ(repair.repaired, 4);
  EXPECT_TRUE(repair.failed.empty());
  const auto fetched = servedNames("/large/");
  EXPECT_EQ(
      std::multiset<std::string>(fetched.begin(), fetched.end()),
      (std::multiset<std::string>{"n0.png", "n1.png", "n2.png", "n3.png"}));
  EXPECT_TRUE(checkBackupFolder(saved.folder, quiet).damaged.empty());
  for (const char *name : {"n0.png", "n2.png", "n3.png"}) {
    EXPECT_TRUE(testing::readFileBytes(folder / name) ==
                service().exportedPhoto(name, "large"))
        << name;
  }
  EXPECT_EQ(platform::modifiedTime(saved.folder + u"\\n2.png"),
            1462060800 + 2 * 3600);
}

// Two runs of one album at once (the window and a cron job): the second
// waits for the first's lock on the folder instead of deleting its
// temporary files; both succeed, every photo is whole and the index has
// them all.
TEST_F(DownloadCoreTest, TwoRunsOfOneAlbumTakeTurns) {
  constexpr int kPhotos = 48;
  service().setKnobs(
      albumKnobs(kPhotos, R"(, "photo_delay_ms": 20, "photo_bytes": 100000)"));
  analyse(profileAddress());
  const AppState &app = appState();
  const DownloadPlan plan = makeDownloadPlan(
      {app.ownerUid, app.albumListJson, app.likesJson}, 0,
      albumFolderOf(app.ownerFolder, albumFolderNames(app.albumListJson)[0]),
      "large", app.sessionCookies);
  struct Run {
    Recorder observer;
    std::atomic<std::int32_t> pages{0};
    std::atomic<std::int32_t> photos{0};
    DownloadOutcome outcome;
  };
  Run runs[2];
  const auto start = [&](Run &run) {
    return std::thread([&] {
      run.outcome = downloadAlbum(
          plan, run.observer,
          {app.downloadPool, pacer(), app.stallLimitMs, run.pages, run.photos});
    });
  };
  std::thread first = start(runs[0]);
  // The second begins while the first has photos in flight.
  EXPECT_TRUE(testing::waitUntil([&] { return runs[0].photos.load() >= 4; }));
  std::thread second = start(runs[1]);
  first.join();
  second.join();

  for (const Run &run : runs) {
    EXPECT_FALSE(run.outcome.folderBusy);
    EXPECT_TRUE(run.outcome.failures.empty());
    EXPECT_EQ(run.outcome.photosMissing(), 0);
    EXPECT_EQ(run.outcome.saved + run.outcome.skipped, kPhotos);
  }
  EXPECT_EQ(runs[0].outcome.saved, kPhotos);
  EXPECT_EQ(runs[1].outcome.skipped, kPhotos); // it found them all there
  EXPECT_EQ(std::ranges::count(runs[1].observer.events, "folder busy"), 1);
  const auto folder = hostPath(plan.folder);
  EXPECT_EQ(photoFiles(folder).size(), static_cast<std::size_t>(kPhotos));
  AlbumIndex index(plan.folder);
  EXPECT_EQ(index.size(), static_cast<std::size_t>(kPhotos));
  for (const std::string &name : photoNames(kPhotos)) {
    EXPECT_EQ(testing::readFileBytes(folder / name),
              service().exportedPhoto(name, "large"))
        << name;
    EXPECT_TRUE(index.isSaved(platform::wideFromUtf8(name), "large")) << name;
  }

  // Told not to wait, a run that finds the folder held ends at once.
  platform::FolderLock held(plan.folder);
  ASSERT_EQ(held.tryLock(), platform::FolderLock::Attempt::held);
  std::atomic<std::int32_t> pages{0};
  std::atomic<std::int32_t> photos{0};
  service().clearRequests();
  const DownloadOutcome refused =
      downloadAlbum(plan, recorder,
                    {app.downloadPool, pacer(), app.stallLimitMs, pages, photos,
                     nullptr, false});
  EXPECT_TRUE(refused.folderBusy);
  EXPECT_TRUE(refused.folderVerified); // held by another, not unwritable
  EXPECT_EQ(refused.pagesPosted, 0);
  EXPECT_TRUE(service().requests().empty());
}

TEST(DownloadPlanTest, PhotosOnAPageFollowTheTotal) {
  struct Case {
    PageKind kind;
    std::int64_t total;
    std::int32_t page;
    std::int64_t photos;
  };
  for (const Case &c :
       {Case{kAlbumPage, 80, 1, 32}, Case{kAlbumPage, 80, 3, 16},
        Case{kAlbumPage, 64, 2, 32}, Case{kLikesPage, 21, 2, 1},
        Case{kLikesPage, 45, 2, 20}, Case{kAlbumPage, 0, 1, 1},
        Case{kAlbumPage, 10, 4, 1}}) {
    DownloadPlan plan;
    plan.kind = c.kind;
    plan.photoTotal = c.total;
    EXPECT_EQ(plan.photosOnPage(c.page), c.photos)
        << c.total << " page " << c.page;
  }
}

} // namespace
} // namespace fotoloom
