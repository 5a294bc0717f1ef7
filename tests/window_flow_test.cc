// The whole program in its real window, offscreen, against the demo
// service: sign-in, analysis and downloads, driven by the autopilot.
#include <gtest/gtest.h>

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/job_entries.h"
#include "app/job_wiring.h"
#include "app/program.h"
#include "app/qt/qt_message_pump.h"
#include "app/qt/qt_user_interface.h"
#include "app/saved_session.h"
#include "job_api/app_state.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/shell.h"
#include "service/service_throttles.h"
#include "service/window_jobs.h"
#include "testing/child_process.h"
#include "testing/demo_service.h"
#include "testing/test_files.h"
#include "testing/virtual_pacer.h"
#include "tools/demo_driver/autopilot.h"

namespace fotoloom {
namespace {

using testing::DemoService;
using testing::LoggedRequest;

// The flows' albums and liked photos, with `polls` state checks of the QR
// code before it is confirmed, and `more` (further members) besides.
std::string flowKnobs(int polls, std::string_view more = {}) {
  return R"({"confirm_after_polls": )" + std::to_string(polls) + R"(,
  "albums": [
    {"caption": "微博配图", "photos": 40, "type": "3", "created_at": "2014-07-26"},
    {"caption": "头像相册", "photos": 3, "type": 18, "created_at": "2013-02-11"},
    {"caption": "旅行: 2014/夏 🌊", "photos": 5, "type": "3", "created_at": "2014-08-30"}],
  "likes": 101)" +
         std::string(more) + "}";
}

// Whether `wanted` appear in `seen` in this order (others may come between).
bool inOrder(const QStringList &seen, const QStringList &wanted) {
  qsizetype next = 0;
  for (const QString &status : seen) {
    if (next < wanted.size() && status == wanted[next]) {
      ++next;
    }
  }
  return next == wanted.size();
}

// The photos in an album folder: its files but the hidden index.
std::set<std::string> photoFiles(const std::filesystem::path &album) {
  std::set<std::string> photos;
  for (const auto &name : testing::filesIn(album)) {
    if (!name.starts_with(".")) {
      photos.insert(name);
    }
  }
  return photos;
}

// The clock of the throttled flow's download: led by the download thread,
// whose progress reports are the turns in which the throttle's wait counts
// down, so that the pool's workers pass the gate only after those turns.
// Each turn also waits a real slice, long enough for the autopilot to see
// every second of the countdown in the status bar.
testing::VirtualPacer &downloadClock() {
  static testing::VirtualPacer clock(1000,
                                     testing::VirtualPacer::Movers::leaders,
                                     /*realSliceMs=*/10);
  return clock;
}

// The window's download on that clock. The sign-in and the analysis before
// it keep the real clock: the autopilot watches the sign-in's code at the
// speed a person would see it, and neither meets a throttle, so no gate is
// read on two clocks.
void downloadOnTheTestClock(const JobContext &job) {
  const testing::VirtualPacer::Lead lead(downloadClock());
  runAlbumDownload({job.app, job.window, downloadClock()});
}

class WindowFlowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    service_ = DemoService::start(flowKnobs(1), "large");
    ASSERT_NE(service_, nullptr);
    service_->pointProgramHere();
    // The request log goes under the test's folder, never the user's.
    state_ = testing::makeTempFolder("fotoloom-state");
    setenv("XDG_STATE_HOME", state_.c_str(), 1);
    installQtMessagePump();
    installJobs();
    // No file manager is started from the tests.
    platform::testing::setShellLauncher(
        [](const platform::ShellCall &) { return 42; });
  }
  static void TearDownTestSuite() {
    service_.reset();
    platform::testing::setShellLauncher({});
    platform::testing::setProgramFolder({});
    std::error_code ignored;
    std::filesystem::remove_all(state_, ignored);
  }

  void SetUp() override {
    folder_ = testing::makeTempFolder("fotoloom-window");
    platform::testing::setProgramFolder(
        platform::programText(folder_.string()));
    // One state check before the code is confirmed, unless a flow says
    // otherwise.
    service_->setKnobs(flowKnobs(1));
    service_->clearRequests();
    // Every flow starts with the QR sign-in, not the last flow's session,
    // and with open gates, not the pacing that an earlier flow's throttle
    // left behind.
    forgetSavedSession();
    processThrottles().renew();
  }
  void TearDown() override {
    installJobs();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  // Runs the program with the autopilot; the exit code must be 0.
  AutopilotReport run(const AutopilotPlan &plan) {
    QtUserInterface ui;
    AutopilotReport report;
    Autopilot autopilot(ui, plan,
                        [&](const AutopilotReport &seen) { report = seen; });
    EXPECT_EQ(runProgram(ui), 0);
    EXPECT_EQ(report.failure, QString());
    return report;
  }

  AutopilotPlan plan(int row) const {
    AutopilotPlan plan;
    plan.profile = QString::fromStdString("https://" + service_->mainSite() +
                                          "/u/1234567890");
    plan.row = row;
    plan.size = MenuItem::超清;
    plan.timeoutMs = 60000;
    return plan;
  }

  static std::vector<LoggedRequest> requestsTo(const std::string &path) {
    std::vector<LoggedRequest> found;
    for (auto &request : service_->requests()) {
      if (request.path == path) {
        found.push_back(request);
      }
    }
    return found;
  }

  // The photos saved in `album`: exactly the "large" images served, under
  // the service's names.
  void expectLargePhotos(const std::filesystem::path &album, int count) {
    std::set<std::string> served;
    for (const auto &request : service_->requests()) {
      if (request.role == "image" && request.path.starts_with("/large/")) {
        served.insert(request.path.substr(7));
      }
      // Photo and avatar hosts never see the session cookies.
      if (request.role == "image") {
        EXPECT_FALSE(request.hasCookie) << request.path;
      }
    }
    EXPECT_EQ(served.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(photoFiles(album), served);
    for (const auto &name : served) {
      const std::string saved = testing::readFileBytes(album / name);
      EXPECT_FALSE(saved.empty()) << name;
      EXPECT_EQ(saved, service_->exportedPhoto(name, "large")) << name;
    }
  }

  static std::unique_ptr<DemoService> service_;
  static std::filesystem::path state_;
  std::filesystem::path folder_;
};

std::unique_ptr<DemoService> WindowFlowTest::service_;
std::filesystem::path WindowFlowTest::state_;

TEST_F(WindowFlowTest, SignsInAnalysesAndDownloadsAnAlbum) {
  // Three checks: the code's waiting and scanned states each show.
  service_->setKnobs(flowKnobs(3));
  const AutopilotReport report = run(plan(0));
  EXPECT_TRUE(report.finished);
  EXPECT_TRUE(report.qrShown);
  EXPECT_TRUE(report.avatarShown);
  EXPECT_TRUE(report.enabledAfterSignIn);
  EXPECT_TRUE(report.enabledAfterDownload);
  // "状态:登录成功" (the code confirmed) lasts only while the account page
  // is asked for, the account's status then shows at once: a tick may miss
  // it.
  EXPECT_TRUE(
      inOrder(report.statuses,
              {"状态:未使用", "状态:成功扫描,请在手机点击确认以登录",
               "状态:演示账号 已成功登录", "状态:正在分析相册数据",
               "状态:已成功获取用户相册数据", "状态:下载完成,已下载 40张"}))
      << report.statuses.join('\n').toStdString();
  EXPECT_EQ(report.statuses.back(), "状态:下载完成,已下载 40张");
  const QStringList rows = {
      "1|微博配图|40|2014-07-26", "2|头像相册|3|2013-02-11",
      // The emoji, which code page 936 lacks, is shown whole.
      "3|旅行: 2014/夏 🌊|5|2014-08-30", "4|我赞过的|101|-"};
  EXPECT_EQ(report.rows, rows);
  expectLargePhotos(folder_ / "样例用户" / "微博配图", 40);
}

TEST_F(WindowFlowTest, AThrottledDownloadCountsTheWaitDownThenFinishes) {
  // The album host throttles the first photo-page request: the whole
  // download waits (about 30 s on the download's clock) with a countdown in
  // the status bar, then ends with every photo.
  service_->setKnobs(flowKnobs(1, R"(, "throttle": [{"role": "album",
      "path": "/photos/get_all", "status": 418, "first": 1}])"));
  setJobEntries({runLastingLogin, runAlbumAnalysis, downloadOnTheTestClock,
                 runSignOutAndSignIn});
  const std::size_t sleepsBefore = downloadClock().sleeps().size();
  const AutopilotReport report = run(plan(1));
  EXPECT_TRUE(report.finished);
  qsizetype waiting = -1;
  for (qsizetype i = 0; i < report.statuses.size(); ++i) {
    if (report.statuses[i].startsWith("状态:请求受限,等待 ") &&
        report.statuses[i].endsWith(" 秒")) {
      waiting = i;
      break;
    }
  }
  ASSERT_GE(waiting, 0) << report.statuses.join('\n').toStdString();
  // Counted down: more than one waiting text, each later one smaller.
  EXPECT_TRUE(report.statuses.size() > waiting + 1 &&
              report.statuses[waiting + 1].startsWith("状态:请求受限,等待 "))
      << report.statuses.join('\n').toStdString();
  EXPECT_EQ(report.statuses.back(), "状态:下载完成,已下载 3张");
  EXPECT_TRUE(report.enabledAfterDownload);
  expectLargePhotos(folder_ / "样例用户" / "头像相册", 3);
  // The wait was the throttle's back-off.
  const std::vector<DWORD> sleeps = downloadClock().sleeps();
  EXPECT_TRUE(
      std::any_of(sleeps.begin() + static_cast<std::ptrdiff_t>(sleepsBefore),
                  sleeps.end(), [](DWORD ms) { return ms >= 24'000; }))
      << ::testing::PrintToString(sleeps);
}

TEST_F(WindowFlowTest, LikedPhotosRowReadsTheLikedPages) {
  const AutopilotReport report = run(plan(3));
  EXPECT_TRUE(report.finished);
  EXPECT_EQ(report.statuses.back(), "状态:下载完成,已下载 101张");
  // The analysis asks for the first page; the download for six pages of
  // twenty.
  std::multiset<std::string> pages;
  for (const auto &request : requestsTo("/likes/get_photos")) {
    pages.insert(request.query.at("page"));
    EXPECT_EQ(request.query.at("count"), "20");
  }
  EXPECT_EQ(pages,
            (std::multiset<std::string>{"1", "1", "2", "3", "4", "5", "6"}));
  EXPECT_TRUE(requestsTo("/photos/get_all").empty());
  expectLargePhotos(folder_ / "样例用户" / "我赞过的", 101);
}

// In the real window, names that code page 936 lacks stay whole from the
// list to the disk: the program folder, the album's folder and the photos.
TEST_F(WindowFlowTest, AnAlbumWithEmojiInItsNamesIsSavedWhole) {
  std::string knobs = flowKnobs(1);
  const std::string names = R"(, "names": ["海边🌊 #1.png", "海边🌊 #2.png",
      "Ñandú 100%.png", "日本語の写真.png", "a b.png"])";
  knobs.insert(knobs.find('}', knobs.find("2014-08-30")), names);
  service_->setKnobs(knobs);
  const std::filesystem::path program =
      folder_ / std::filesystem::path(u8"备份😀");
  std::filesystem::create_directory(program);
  platform::chooseProgramFolder(
      std::u16string_view(platform::wideFromUtf8(program.string())));
  const AutopilotReport report = run(plan(2));
  EXPECT_TRUE(report.finished);
  EXPECT_EQ(report.statuses.back(), "状态:下载完成,已下载 5张");
  expectLargePhotos(
      program / "样例用户" / std::filesystem::path(u8"旅行_ 2014_夏 🌊"), 5);
}

TEST_F(WindowFlowTest, ClosingDuringADownloadExitsCleanly) {
  // Twenty pages of slow photos: ten run when the window closes, ten are
  // still queued and are dropped.
  service_->setKnobs(R"({"confirm_after_polls": 1, "photo_delay_ms": 20,
      "albums": [{"caption": "大相册", "photos": 640}]})");
  const auto output = folder_ / "driver.out";
  testing::ChildProcess driver(
      {FOTOLOOM_DEMO_DRIVER, "--profile",
       "https://" + service_->mainSite() + "/u/1234567890", "--row", "0",
       "--program-folder", folder_.string(), "--close-after-photos", "1"},
      output);
  ASSERT_TRUE(driver.running());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(driver.wait(), 0) << testing::readFileBytes(output);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));

  const auto album = folder_ / "样例用户" / "大相册";
  const auto files = photoFiles(album);
  EXPECT_GT(files.size(), 0u);
  EXPECT_LT(files.size(), 640u);
  for (const auto &name : files) {
    EXPECT_EQ(testing::readFileBytes(album / name),
              service_->exportedPhoto(name, "large"))
        << name; // also no temporary file is left
  }
}

// The number after "name: " in the driver's output; -1 when absent.
long long printedValue(const std::string &output, const std::string &name) {
  const std::size_t at = output.find(name + ": ");
  return at == std::string::npos
             ? -1
             : std::atoll(output.c_str() + at + name.size() + 2);
}

TEST_F(WindowFlowTest, ClosingWhileAPhotoStallsOrDripsEndsTheProgramAtOnce) {
  const std::filesystem::path held = service_->folder() / "held";
  for (const char *fault : {"stall", "drip:1000"}) {
    SCOPED_TRACE(fault);
    std::filesystem::remove(held);
    service_->setKnobs(std::string(R"({"confirm_after_polls": 1,
        "albums": [{"caption": "慢相册", "photos": 2,
                    "names": ["a.png", "held.png"]}],
        "photo_faults": {"held.png": ")") +
                       fault + R"("}})");
    // An earlier copy of the photo that is held, which must survive.
    const auto album = folder_ / "样例用户" / "慢相册";
    std::filesystem::create_directories(album);
    {
      std::ofstream earlier(album / "held.png", std::ios::binary);
      earlier << "earlier copy";
    }
    const auto output = folder_ / "driver.out";
    testing::ChildProcess driver(
        {FOTOLOOM_DEMO_DRIVER, "--profile",
         "https://" + service_->mainSite() + "/u/1234567890", "--row", "0",
         "--program-folder", folder_.string(), "--close-when-file",
         held.string()},
        output);
    ASSERT_TRUE(driver.running());
    const int code = driver.wait();
    const auto exited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    const std::string printed = testing::readFileBytes(output);
    EXPECT_EQ(code, 0) << printed;
    const long long closing = printedValue(printed, "closing_at_ms");
    ASSERT_GT(closing, 0) << printed;
    const long long closeToExit = exited.count() - closing;
    std::printf("close-to-exit with a %s photo: %lld ms\n", fault, closeToExit);
    RecordProperty(std::string("close_to_exit_ms_") +
                       (fault[0] == 's' ? "stall" : "drip"),
                   std::to_string(closeToExit));
    EXPECT_LT(closeToExit, 2000);
    // Only whole photos: the other one, when it was done before the close
    // (the two go out together), and the earlier copy of the held one; no
    // temporary file is left. A whole one has its line in the index's
    // journal.
    std::set<std::string> files = testing::filesIn(album);
    files.erase(".fotoloom-index.journal");
    EXPECT_TRUE(files == std::set<std::string>{"held.png"} ||
                files == (std::set<std::string>{"a.png", "held.png"}))
        << files.size();
    if (files.contains("a.png")) {
      EXPECT_EQ(testing::readFileBytes(album / "a.png"),
                service_->exportedPhoto("a.png", "large"));
    }
    EXPECT_EQ(testing::readFileBytes(album / "held.png"), "earlier copy");
  }
}

} // namespace
} // namespace fotoloom
