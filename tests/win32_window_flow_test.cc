// The whole Windows program in its real Win32 window under Wine, against
// the demo service: sign-in, analysis and a download, driven by the
// autopilot through the window's own messages.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/job_wiring.h"
#include "app/program.h"
#include "app/saved_session.h"
#include "app/win32/message_loop.h"
#include "app/win32/win32_user_interface.h"
#include "app/win32/window_text.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/shell.h"
#include "testing/child_process.h"
#include "testing/demo_service.h"
#include "testing/test_files.h"
#include "tools/demo_driver/win32_autopilot.h"

namespace fotoloom {
namespace {

using testing::DemoService;

constexpr const char *kKnobs = R"({
  "confirm_after_polls": 3,
  "albums": [
    {"caption": "微博配图", "photos": 40, "type": "3", "created_at": "2014-07-26"},
    {"caption": "头像相册", "photos": 3, "type": 18, "created_at": "2013-02-11"},
    {"caption": "旅行: 2014/夏 🌊", "photos": 5, "type": "3", "created_at": "2014-08-30"}],
  "likes": 21})";

std::wstring wide(std::string_view utf8) { return windowTextFromUtf8(utf8); }

// A path part from UTF-8, whatever the system's narrow code page.
std::filesystem::path utf8Path(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string joined(const std::vector<std::wstring> &lines) {
  std::string text;
  for (const std::wstring &line : lines)
    text += utf8FromWindow(line) + "\n";
  return text;
}

std::string utf8Of(const std::filesystem::path &path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Whether `wanted` appear in `seen` in this order (others may come between).
bool inOrder(const std::vector<std::wstring> &seen,
             const std::vector<std::wstring> &wanted) {
  std::size_t next = 0;
  for (const std::wstring &status : seen) {
    if (next < wanted.size() && status == wanted[next])
      ++next;
  }
  return next == wanted.size();
}

// The photos in an album folder: its files but the hidden index.
std::set<std::string> photoFiles(const std::filesystem::path &album) {
  std::set<std::string> photos;
  for (const auto &name : testing::filesIn(album)) {
    if (!name.starts_with("."))
      photos.insert(name);
  }
  return photos;
}

// Width and height from a PNG's header; {0, 0} when it is none.
std::pair<std::uint32_t, std::uint32_t> pngSize(const std::string &bytes) {
  if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0)
    return {0, 0};
  const auto at = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]));
  };
  return {at(16) << 24 | at(17) << 16 | at(18) << 8 | at(19),
          at(20) << 24 | at(21) << 16 | at(22) << 8 | at(23)};
}

class Win32WindowFlowTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    service_ = DemoService::start(kKnobs, "large");
    ASSERT_NE(service_, nullptr);
    service_->pointProgramHere();
    installWin32MessagePump();
    installJobs();
    // No file manager is started from the tests.
    platform::testing::setShellLauncher(
        [](const platform::ShellCall &) { return 42; });
  }
  static void TearDownTestSuite() {
    service_.reset();
    platform::testing::setShellLauncher({});
    platform::testing::setProgramFolder({});
  }

  void SetUp() override {
    folder_ = testing::makeTempFolder("fotoloom-win32-window");
    platform::testing::setProgramFolder(platform::programText(utf8Of(folder_)));
    service_->clearRequests();
    // Every flow starts with the QR sign-in, not the last flow's session.
    forgetSavedSession();
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  Win32AutopilotPlan plan(int row) const {
    Win32AutopilotPlan plan;
    plan.profile = wide("https://" + service_->mainSite() + "/u/1234567890");
    plan.row = row;
    plan.size = MenuItem::超清;
    plan.timeout = std::chrono::seconds(90);
    return plan;
  }

  // Runs the program with the autopilot; the exit code must be 0.
  Win32AutopilotReport run(const Win32AutopilotPlan &plan) {
    Win32UserInterface ui;
    Win32AutopilotReport report;
    Win32Autopilot autopilot(
        ui, plan, [&](const Win32AutopilotReport &seen) { report = seen; });
    EXPECT_EQ(runProgram(ui), 0);
    EXPECT_EQ(report.failure, L"");
    return report;
  }

  // The photos saved in `album`: exactly the "large" images served, byte
  // for byte, under the service's names.
  void expectLargePhotos(const std::filesystem::path &album, int count) {
    std::set<std::string> served;
    for (const auto &request : service_->requests()) {
      if (request.role == "image" && request.path.starts_with("/large/"))
        served.insert(request.path.substr(7));
      // Photo and avatar hosts never see the session cookies.
      if (request.role == "image") {
        EXPECT_FALSE(request.hasCookie) << request.path;
      }
    }
    EXPECT_EQ(served.size(), static_cast<std::size_t>(count));
    EXPECT_EQ(photoFiles(album), served);
    for (const auto &name : served) {
      const std::string saved = testing::readFileBytes(album / utf8Path(name));
      const std::string exported = service_->exportedPhoto(name, "large");
      EXPECT_FALSE(saved.empty()) << name;
      // Compared whole, reported by length: photos are too long to print.
      EXPECT_TRUE(saved == exported)
          << name << ": " << saved.size() << " bytes saved, " << exported.size()
          << " served";
    }
  }

  static std::unique_ptr<DemoService> service_;
  std::filesystem::path folder_;
};

std::unique_ptr<DemoService> Win32WindowFlowTest::service_;

TEST_F(Win32WindowFlowTest, SignsInAnalysesDownloadsAndSavesAScreenshot) {
  Win32AutopilotPlan flow = plan(0);
  // Kept beside the test's build folder for people to look at.
  const std::filesystem::path screenshot =
      std::filesystem::current_path() / "win32_window_flow.png";
  std::filesystem::remove(screenshot);
  flow.screenshot = screenshot.wstring();
  const Win32AutopilotReport report = run(flow);
  EXPECT_TRUE(report.finished);
  EXPECT_TRUE(report.qrShown);
  EXPECT_TRUE(report.avatarShown);
  EXPECT_TRUE(report.enabledAfterSignIn);
  EXPECT_TRUE(report.disabledWhileDownloading);
  EXPECT_TRUE(report.enabledAfterDownload);
  // "状态:登录成功" (the code confirmed) lasts only while the account page
  // is asked for, the account's status then shows at once: a tick may miss
  // it.
  EXPECT_TRUE(inOrder(
      report.statuses,
      {wide("状态:未使用"), wide("状态:成功扫描,请在手机点击确认以登录"),
       wide("状态:演示账号 已成功登录"), wide("状态:正在分析相册数据"),
       wide("状态:已成功获取用户相册数据"), wide("状态:下载完成,已下载 40张")}))
      << joined(report.statuses);
  ASSERT_FALSE(report.statuses.empty());
  EXPECT_EQ(report.statuses.back(), wide("状态:下载完成,已下载 40张"));
  // The emoji, which code page 936 lacks, is shown whole.
  const std::vector<std::wstring> rows = {
      wide("1|微博配图|40|2014-07-26"), wide("2|头像相册|3|2013-02-11"),
      wide("3|旅行: 2014/夏 🌊|5|2014-08-30"), wide("4|我赞过的|21|-")};
  EXPECT_EQ(report.rows, rows) << joined(report.rows);
  expectLargePhotos(folder_ / utf8Path("样例用户") / utf8Path("微博配图"), 40);

  EXPECT_TRUE(report.screenshotSaved);
  const auto size = pngSize(testing::readFileBytes(screenshot));
  EXPECT_EQ(size.first, 522u);
  EXPECT_EQ(size.second, 482u);
}

TEST_F(Win32WindowFlowTest, ClosingDuringADownloadExitsCleanly) {
  // Twenty pages of slow photos: ten run when the window closes, ten are
  // still queued and are dropped. A child, since a thread that does not
  // unwind in time ends the program on the spot.
  service_->setKnobs(R"({"confirm_after_polls": 1, "photo_delay_ms": 20,
      "albums": [{"caption": "大相册", "photos": 640}]})");
  const auto output = folder_ / "driver.out";
  testing::ChildProcess driver(
      {FOTOLOOM_WIN32_DEMO_DRIVER, "--profile",
       "https://" + service_->mainSite() + "/u/1234567890", "--row", "0",
       "--program-folder", utf8Of(folder_), "--close-after-photos", "1"},
      output);
  ASSERT_TRUE(driver.running());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(driver.wait(), 0) << testing::readFileBytes(output);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));

  const auto album = folder_ / utf8Path("样例用户") / utf8Path("大相册");
  const auto files = photoFiles(album);
  EXPECT_GT(files.size(), 0u);
  EXPECT_LT(files.size(), 640u);
  for (const auto &name : files) {
    // Also no temporary file is left.
    EXPECT_TRUE(testing::readFileBytes(album / utf8Path(name)) ==
                service_->exportedPhoto(name, "large"))
        << name;
  }
  service_->setKnobs(kKnobs);
}

} // namespace
} // namespace fotoloom
