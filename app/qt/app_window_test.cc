// The real window with the shell's own handlers, offscreen.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <vector>

#include "app/app_events.h"
#include "app/job_entries.h"
#include "app/qt/qt_main_window.h"
#include "job_api/app_state.h"
#include "platform/kernel.h"
#include "platform/shell.h"

namespace fotoloom {
namespace {

// Atomic because the analysis thread adds to it while the test's own thread resets and reads it.
std::atomic<int> analysisRuns{0};
void countAnalysis(const JobContext &) { analysisRuns++; }

// Runs the real form against the real handlers, with only the thread bodies and the shell launcher
// replaced. The members' order matters: events is declared before window, so it is destroyed after
// the window that was built on it.
class AppWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    initAppState();
    analysisRuns = 0;
    // Creating the window starts the login thread, so the entries are installed before that.
    // Without a body the login and download threads start, do nothing and end.
    setJobEntries({nullptr, countAnalysis, nullptr});
    // The launcher keeps the fixture's address and records the requested address instead of
    // opening it, so TearDown has to remove it before the fixture goes.
    platform::testing::setShellLauncher([this](const platform::ShellCall &c) {
      opened.push_back(c.file);
      return 42;
    });
    window = std::make_unique<QtMainWindow>(events);
    form = window->form();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  }
  // The window goes first because its closing stops the threads and pools. Only then does
  // activityThreadsEnded have an answer, and only then can the mutex be closed with no thread left
  // to use it.
  void TearDown() override {
    window.reset(); // closes: pools shut, slots ended and closed
    EXPECT_TRUE(events.activityThreadsEnded());
    CloseHandle(appState().statusMutex);
    platform::testing::setShellLauncher({});
    setJobEntries({});
  }

  // Looks a control up by the object name that MainForm::place gave it. A wrong name or type gives
  // null, which the callers here use unchecked.
  template <class T = QWidget> T *find(const char *utf8Name) {
    return form->findChild<T *>(QString::fromUtf8(utf8Name));
  }
  void showPage(int index) {
    find<QTabWidget>("选择夹1")->setCurrentIndex(index);
    // Delivers the pending events of the page change, so that clicks sent afterwards meet a page
    // that is already shown.
    QCoreApplication::processEvents();
  }
  QString status() {
    return find<QStatusBar>("状态条1")->findChild<QLabel *>()->text();
  }
  bool menuPopsUp() {
    const bool shown =
        QTest::qWaitFor([&] { return form->popupMenu()->isVisible(); }, 2000);
    // An open popup would take the next mouse click, so it is hidden again before the test goes
    // on.
    form->popupMenu()->hide();
    return shown;
  }
  // Answers the marks in the order of kSizeItems: 超清, 高清, 标清, 缩略. The value {false, true, false,
  // false} therefore means that just 高清 is checked.
  std::vector<bool> sizeChecks() {
    std::vector<bool> checks;
    for (MenuItem item : kSizeItems) {
      checks.push_back(form->action(item)->isChecked());
    }
    return checks;
  }

  AppEvents events;
  std::unique_ptr<QtMainWindow> window;
  MainForm *form = nullptr;
  std::vector<std::string> opened;
};

TEST_F(AppWindowTest, AfterCreationHighDefinitionIsChosen) {
  EXPECT_EQ(sizeChecks(), (std::vector<bool>{false, true, false, false}));
  EXPECT_EQ(appState().sizeSegment.text(), "mw1024");
  EXPECT_NE(appState().downloadPool, nullptr);
  EXPECT_NE(appState().sparePool, nullptr);
  EXPECT_NE(appState().statusMutex, nullptr);
  EXPECT_NE(appState().threadHandles[1], nullptr);
  EXPECT_EQ(find<QTabWidget>("选择夹1")->currentIndex(), 0);
  EXPECT_TRUE(find("单选框2")->isEnabled());
  EXPECT_TRUE(find<QRadioButton>("单选框1")->isChecked());
  EXPECT_EQ(status(), QString());
}

TEST_F(AppWindowTest, RightClickOnTheListPopsUpTheMenuWithOrWithoutRows) {
  showPage(1);
  auto *list = find<QTreeWidget>("超级列表框1");
  // The list has no rows yet, so this click lands on its empty area.
  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, QPoint(100, 200));
  EXPECT_TRUE(menuPopsUp());
  window->addRow(Control::超级列表框1, "1");
  const QPoint onRow = list->visualItemRect(list->topLevelItem(0)).center();
  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, onRow);
  EXPECT_TRUE(menuPopsUp());
  EXPECT_EQ(window->currentRow(Control::超级列表框1), 0); // the press selects
}

TEST_F(AppWindowTest, ChoosingASizeMovesTheCheckMark) {
  form->action(MenuItem::超清)->trigger();
  EXPECT_EQ(sizeChecks(), (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(appState().sizeSegment.text(), "large");
  // Qt clears the mark of a checked item when it is triggered. The handler wrapper in
  // MainForm::connectItem puts it back before the size is chosen again.
  form->action(MenuItem::超清)->trigger(); // already checked: unchanged
  EXPECT_EQ(sizeChecks(), (std::vector<bool>{true, false, false, false}));
  form->action(MenuItem::缩略)->trigger();
  EXPECT_EQ(sizeChecks(), (std::vector<bool>{false, false, false, true}));
  EXPECT_EQ(appState().sizeSegment.text(), "thumb300");
}

TEST_F(AppWindowTest, AnalyseShowsItsStatusAndStartsSlot2) {
  EXPECT_EQ(appState().threadHandles[2], nullptr);
  showPage(1);
  QTest::mouseClick(find("按钮1"), Qt::LeftButton);
  EXPECT_EQ(status(), QString::fromUtf8("状态:正在分析相册数据"));
  ASSERT_NE(appState().threadHandles[2], nullptr);
  // Waiting for the thread's end makes the count below final.
  EXPECT_EQ(WaitForSingleObject(appState().threadHandles[2], 5000),
            WAIT_OBJECT_0);
  EXPECT_EQ(analysisRuns, 1);
}

TEST_F(AppWindowTest, DownloadItemStartsSlot3) {
  form->action(MenuItem::下载相册)->trigger();
  ASSERT_NE(appState().threadHandles[3], nullptr);
  EXPECT_FALSE(form->action(MenuItem::下载相册)->isChecked());
}

TEST_F(AppWindowTest, PressingTheChangelogOpensTheContactPage) {
  showPage(2);
  auto *changelog = find<QPlainTextEdit>("编辑框2");
  QTest::mouseClick(changelog->viewport(), Qt::LeftButton);
  // The click and the double click each have to add one entry, so a double click counted twice
  // would give three.
  QTest::mouseDClick(changelog->viewport(), Qt::LeftButton);
  ASSERT_EQ(opened.size(), 2u); // one per press
  EXPECT_EQ(opened[0].rfind("https://", 0), 0u);
}

} // namespace
} // namespace fotoloom
