/*
 * Drives the handlers directly against a recording test window, a fake shell launcher and small
 * thread bodies, then checks the calls, the shared record and the thread slots. The fixture starts
 * each test with an initialised record and installs the bodies; these report back through
 * manual-reset events, which the tests wait on before they look at results. Teardown collects the
 * threads left in the slots before it drops what they use. A last test, outside the fixture, has
 * several threads read the size segment while it is being replaced.
 */
#include "app/handlers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/job_entries.h"
#include "app/user_choices.h"
#include "job_api/app_state.h"
#include "platform/codepage.h"
#include "platform/kernel.h"
#include "platform/shell.h"
#include "platform/xmp_sidecar.h"
#include "testing/environment.h"
#include "testing/test_files.h"
#include "testing/test_window.h"
#include "work/kernel_handle.h"

namespace fotoloom {
namespace {

// Events that the test's thread bodies set.
UniqueHandle analysisRan;
UniqueHandle downloadRan;
// Written by the analysis thread before it sets analysisRan and read by a test only after waiting
// for that event, so it needs no lock.
std::vector<std::string> callsSeenByAnalysis;

void testAnalysis(const JobContext &job) {
  // The pointer form of the cast gives null for another kind of window; the event is then still
  // set, and the waiting test does not hang.
  if (auto *window = dynamic_cast<testing::TestWindow *>(&job.window)) {
    callsSeenByAnalysis = window->calls();
  }
  SetEvent(analysisRan.get());
}

void testDownload(const JobContext &) { SetEvent(downloadRan.get()); }

class HandlersTest : public ::testing::Test {
protected:
  void SetUp() override {
    initAppState();
    analysisRan = makeManualResetEvent();
    downloadRan = makeManualResetEvent();
    // The entries go by position: no login body, then analysis, then download. The sign-out entry
    // keeps its null default.
    setJobEntries({nullptr, testAnalysis, testDownload});
    platform::testing::setShellLauncher([this](const platform::ShellCall &c) {
      shellCalls.push_back(c);
      return 42;
    });
  }
  void TearDown() override {
    // The launcher captures this fixture, so it must be gone before the fixture is destroyed.
    platform::testing::setShellLauncher({});
    for (int slot = 1; slot <= ThreadSlots::kCount; ++slot) {
      // Taking the handle out of the slot makes this loop its owner, and it is closed at the end
      // of each round. The wait comes before the events are reset below, because a body still
      // running would call SetEvent on them.
      const UniqueHandle thread(
          std::exchange(appState().threadHandles[slot], nullptr));
      if (thread)
        WaitForSingleObject(thread.get(), 5000);
    }
    setJobEntries({});
    analysisRan.reset();
    downloadRan.reset();
    testing::unsetEnvironment("FOTOLOOM_CONTACT_PAGE");
  }

  testing::TestWindow window;
  std::vector<platform::ShellCall> shellCalls;
};

TEST_F(HandlersTest, SizeItemsMoveTheCheckMarkAndSetTheSegment) {
  const struct {
    MenuItem item;
    const char *name;
    const char *segment;
  } sizes[] = {
      {MenuItem::超清, "超清", "large"},
      {MenuItem::高清, "高清", "mw1024"},
      {MenuItem::标清, "标清", "mw690"},
      {MenuItem::缩略, "缩略", "thumb300"},
  };
  for (const auto &size : sizes) {
    SCOPED_TRACE(size.name);
    // Twice: choosing the checked item again changes nothing.
    for (int round = 0; round < 2; ++round) {
      window.clearCalls();
      onSizeSelected(size.item);
      // Comparing the whole list also fixes the order: four clears, then one set. For 标清 its own
      // mark goes to 0 third and to 1 fifth, in both rounds.
      EXPECT_EQ(window.calls(),
                (std::vector<std::string>{
                    "setChecked 超清 0", "setChecked 高清 0",
                    "setChecked 标清 0", "setChecked 缩略 0",
                    std::string("setChecked ") + size.name + " 1"}));
      EXPECT_EQ(appState().sizeSegment.text(), size.segment);
    }
  }
  EXPECT_EQ(sizeSegmentOf(MenuItem::下载相册), "");
}

TEST_F(HandlersTest, AnalyseShowsItsStatusThenStartsSlot2) {
  onAnalyseClicked();
  ASSERT_NE(appState().threadHandles[2], nullptr);
  ASSERT_EQ(WaitForSingleObject(analysisRan.get(), 5000), WAIT_OBJECT_0);
  // The body copied the window's calls as it ran, so finding the status there shows that it was
  // set before the thread got that far.
  EXPECT_EQ(callsSeenByAnalysis,
            std::vector<std::string>{"setStatusText 0 状态:正在分析相册数据"});
  EXPECT_EQ(appState().threadHandles[3], nullptr);

  // A second start overwrites the slot; the earlier handle is the caller's.
  const UniqueHandle first(appState().threadHandles[2]);
  // A manual-reset event stays set after the first run; without this the next wait would return
  // before the second thread had run.
  ResetEvent(analysisRan.get());
  onAnalyseClicked();
  EXPECT_EQ(WaitForSingleObject(analysisRan.get(), 5000), WAIT_OBJECT_0);
  // `first` is still open here, so the system cannot give its value to the new thread, and
  // differing values do mean two handles.
  EXPECT_NE(appState().threadHandles[2], first.get());
  EXPECT_EQ(WaitForSingleObject(first.get(), 5000), WAIT_OBJECT_0);
}

TEST_F(HandlersTest, DownloadStartsSlot3AndNothingElse) {
  onDownloadSelected();
  ASSERT_NE(appState().threadHandles[3], nullptr);
  EXPECT_EQ(WaitForSingleObject(downloadRan.get(), 5000), WAIT_OBJECT_0);
  EXPECT_TRUE(window.calls().empty());
  EXPECT_EQ(appState().threadHandles[2], nullptr);
}

TEST_F(HandlersTest, ANullBodyStillStartsAThreadThatEndsAtOnce) {
  // Replaces the fixture's bodies before the start, since a thread looks up its body when it
  // begins.
  setJobEntries({});
  onDownloadSelected();
  ASSERT_NE(appState().threadHandles[3], nullptr);
  EXPECT_EQ(WaitForSingleObject(appState().threadHandles[3], 5000),
            WAIT_OBJECT_0);
  // Starts at 1 so that the 0 expected below can only come from GetExitCodeThread. The wait above
  // matters too: a running thread would report STILL_ACTIVE.
  DWORD exitCode = 1;
  EXPECT_TRUE(GetExitCodeThread(appState().threadHandles[3], &exitCode));
  EXPECT_EQ(exitCode, 0u);
}

TEST_F(HandlersTest, RightClickPopsUpTheMenu) {
  onListRightClick();
  onListRightClick();
  EXPECT_EQ(window.calls(),
            (std::vector<std::string>{"popUpMenu 菜单", "popUpMenu 菜单"}));
}

TEST_F(HandlersTest, AboutTextOpensTheContactPageOnEveryPress) {
  onAboutTextPressed();
  onAboutTextPressed();
  ASSERT_EQ(shellCalls.size(), 2u);
  for (const platform::ShellCall &call : shellCalls) {
    EXPECT_EQ(call.verb, "open");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test: 0
    // on a match, npos otherwise.
    EXPECT_EQ(call.file.rfind("https://", 0), 0u) << call.file;
    EXPECT_EQ(call.parameters, "");
    EXPECT_EQ(call.directory, "");
    EXPECT_EQ(call.show, SW_SHOWNORMAL);
  }
  EXPECT_TRUE(window.calls().empty());
}

TEST_F(HandlersTest, ContactPageSetting) {
  // Called on the spot, before the loop sets the variable, to learn which address is opened
  // without a setting. Refused values must lead back to it.
  const std::string fallback = [&] {
    onAboutTextPressed();
    return shellCalls.back().file;
  }();
  const struct {
    const char *value;
    bool taken;
  } cases[] = {
      {"https://example.org/contact", true},
      {"HTTP://example.org/", true},
      {"/usr/bin/xterm", false},
      {"file:///etc/passwd", false},
      {"https://", false},
      {"", false},
  };
  for (const auto &setting : cases) {
    SCOPED_TRACE(setting.value);
    testing::setEnvironment("FOTOLOOM_CONTACT_PAGE", setting.value);
    onAboutTextPressed();
    EXPECT_EQ(shellCalls.back().file,
              setting.taken ? std::string(setting.value) : fallback);
  }
}

// The sidecar item flips its check mark and the choice, and saves it for
// the next start; where this build writes no sidecars it does nothing.
TEST_F(HandlersTest, TheSidecarItemFlipsAndIsRemembered) {
  const auto state = testing::makeTempFolder("handlers-state");
  testing::setEnvironment(testing::userStateVariable(), state.string().c_str());
  EXPECT_FALSE(sidecarsChosen());
  const bool available = platform::xmpSidecarsAvailable();
  // The choice starts as false, so three flips give true, false, true. Where sidecars are
  // unavailable, `available && expected` stays false in all three rounds and no window call is
  // expected.
  for (const bool expected : {true, false, true}) {
    window.clearCalls();
    onSidecarsToggled();
    EXPECT_EQ(appState().sidecars.load(), available && expected);
    EXPECT_EQ(sidecarsChosen(), available && expected);
    EXPECT_EQ(
        window.calls(),
        available
            ? std::vector<std::string>{std::string(
                                           "setChecked 保存照片说明 (XMP) ") +
                                       (expected ? "1" : "0")}
            : std::vector<std::string>{});
  }
  testing::unsetEnvironment(testing::userStateVariable());
  std::filesystem::remove_all(state);
}

TEST_F(HandlersTest, WithoutAWindowOnlyTheStateChanges) {
  // Only the registration is removed; the fixture's window object lives on, so its call list can
  // still be checked for emptiness.
  setMainWindow(nullptr);
  onSizeSelected(MenuItem::缩略);
  onListRightClick();
  EXPECT_EQ(appState().sizeSegment.text(), "thumb300");
  EXPECT_TRUE(window.calls().empty());
}

// Page tasks read the segment while the menu replaces it.
TEST(SizeSegmentTest, ReadersSeeWholeSegmentsWhileItIsReplaced) {
  SizeSegment segment;
  EXPECT_EQ(segment.text(), "");
  // A valid segment has to be in place before the readers start, because they would count the
  // initial empty text as bad.
  segment.store("mw1024");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      while (!stop) {
        // The shared pointer keeps this string alive while it is compared, even if the writer
        // stores another segment meanwhile.
        const std::shared_ptr<const std::string> seen = segment.load();
        const std::string &text = *seen;
        if (text != "large" && text != "mw1024" && text != "mw690" &&
            text != "thumb300") {
          bad++;
        }
      }
    });
  }
  // "mw1024" stands last because the final round has i = 19999 and 19999 % 4 = 3, which gives the
  // text expected at the end.
  const char *segments[] = {"large", "mw690", "thumb300", "mw1024"};
  for (int i = 0; i < 20000; ++i)
    segment.store(segments[i % 4]);
  // Must precede the joins, as the readers loop until they see it.
  stop = true;
  for (std::thread &reader : readers)
    reader.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(segment.text(), "mw1024");
}

} // namespace
} // namespace fotoloom
