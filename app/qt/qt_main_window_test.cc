/*
 * Drives a real QtMainWindow from its own thread and from job threads. The fixture builds and
 * shows a fresh window for each test, with its lifetime events counted. Job threads call the
 * window while the test thread, which owns the widgets, turns the event loop; a test that needs an
 * answer from a job thread therefore pumps instead of blocking on the future, or both threads
 * would wait for each other. The last three tests withhold that loop, by closing the window,
 * stopping the asking thread or destroying the window with calls still queued.
 */
#include "app/qt/qt_main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/kernel.h"

namespace fotoloom {
namespace {

using std::chrono::milliseconds;

class CountingEvents final : public WindowEvents {
public:
  void onWindowCreated() override {
    created++;
    // Taken inside the event, so it shows that the window was registered before onWindowCreated
    // ran, not merely after construction.
    windowAtCreation = mainWindow();
  }
  void onWindowDestroying() override {
    destroying++;
    if (whileDestroying)
      whileDestroying();
  }
  void onAnalyseClicked() override {}
  void onListRightClick() override {}
  void onAboutTextPressed() override {}
  void onDownloadSelected() override {}
  void onSizeSelected(MenuItem) override {}

  int created = 0;
  int destroying = 0;
  MainWindow *windowAtCreation = nullptr;
  // Runs inside onWindowDestroying, so a test can hold up the closing at exactly that point; left
  // empty, it is skipped.
  std::function<void()> whileDestroying;
};

// Runs the event loop until `done` holds or a few seconds have passed.
template <class Done> bool pumpUntil(Done done) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > 10000)
      return false;
    // Returns once no event is pending and spends about 10 ms at most otherwise, so done() is
    // asked again soon even while job threads keep the queue full.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

class QtMainWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    window = std::make_unique<QtMainWindow>(events);
    window->form()->show();
  }
  void TearDown() override { window.reset(); }

  QTreeWidget *list() {
    return window->form()->findChild<QTreeWidget *>(
        QString::fromUtf8("超级列表框1"));
  }

  // Declared before window and so destroyed after it: the window is built with a reference to it.
  CountingEvents events;
  std::unique_ptr<QtMainWindow> window;
};

TEST_F(QtMainWindowTest, RegistersItselfAndRaisesCreatedAndDestroyingOnce) {
  EXPECT_EQ(events.created, 1);
  EXPECT_EQ(events.windowAtCreation, window.get());
  EXPECT_EQ(mainWindow(), window.get());
  window->form()->close();
  EXPECT_EQ(events.destroying, 1);
  // Destroying a window that was already closed must not raise the event a second time, so the
  // count stays 1.
  window.reset();
  EXPECT_EQ(events.destroying, 1);
  EXPECT_EQ(mainWindow(), nullptr);
}

TEST_F(QtMainWindowTest, OnTheWindowThreadOperationsRunAtOnce) {
  window->setStatusText(0, platform::programText("状态:正在分析相册数据"));
  EXPECT_EQ(window->form()
                ->findChild<QStatusBar *>(QString::fromUtf8("状态条1"))
                ->findChild<QLabel *>()
                ->text(),
            QString::fromUtf8("状态:正在分析相册数据"));
  EXPECT_EQ(window->addRow(Control::超级列表框1, platform::programText("1")),
            0);
  window->setCell(Control::超级列表框1, 0, 1,
                  platform::programText("我赞过的"));
  EXPECT_EQ(window->cellText(Control::超级列表框1, 0, 1),
            platform::programText("我赞过的"));
  window->setDisabled(Control::按钮1, true);
  EXPECT_FALSE(window->form()->control(Control::按钮1)->isEnabled());
  window->setChecked(MenuItem::超清, true);
  EXPECT_TRUE(window->form()->action(MenuItem::超清)->isChecked());
  EXPECT_TRUE(window->isChecked(Control::选择框1));
}

TEST_F(QtMainWindowTest, CallsFromSeveralThreadsLandInCallOrder) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 150;
  // The rows exist before any thread starts, so row t belongs to thread t alone. The recorder is
  // connected afterwards and does not see the changes made by adding rows.
  for (int t = 0; t < kThreads; ++t) {
    window->addRow(Control::超级列表框1, std::to_string(t));
  }
  // Every change of a cell, as the list sees it, per row.
  std::vector<std::vector<int>> seen(kThreads);
  QObject::connect(list(), &QTreeWidget::itemChanged,
                   [&](QTreeWidgetItem *item, int column) {
                     if (column != 1)
                       return;
                     seen[list()->indexOfTopLevelItem(item)].push_back(
                         item->text(1).toInt());
                   });

  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        window->setCell(Control::超级列表框1, t, 1, std::to_string(i));
        // True for i = 49, 99 and 149. The last one is also the thread's last call, so by the time
        // finished goes up its setters have been carried out.
        if (i % 50 == 49) {
          // A getter in between sees every earlier setter of its thread.
          EXPECT_EQ(window->cellText(Control::超级列表框1, t, 1),
                    std::to_string(i));
        }
      }
      finished++;
    });
  }
  // Pump before joining: the getters in the threads wait for this thread, and a join here would
  // block both sides.
  EXPECT_TRUE(pumpUntil([&] { return finished == kThreads; }));
  for (std::thread &thread : threads)
    thread.join();
  QCoreApplication::processEvents();

  std::vector<int> expected(kCalls);
  for (int i = 0; i < kCalls; ++i)
    expected[i] = i;
  // Each row must have seen 0 to 149 exactly, so a lost, doubled or swapped call shows. The order
  // between different threads is left open.
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(seen[t], expected) << t;
}

TEST_F(QtMainWindowTest, GettersFromAJobThreadGetTheAnswer) {
  window->form()
      ->findChild<QLineEdit *>(QString::fromUtf8("编辑框1"))
      ->setText(QString::fromUtf8("https://weibo.com/u/5 中文"));
  auto answers = std::async(std::launch::async, [&] {
    const int row =
        window->addRow(Control::超级列表框1, platform::programText("1"));
    window->setCell(Control::超级列表框1, row, 1,
                    platform::programText("相册"));
    // The arguments may be evaluated in any order, which does no harm as these calls only read.
    return std::make_tuple(window->getText(Control::编辑框1), row,
                           window->cellText(Control::超级列表框1, row, 1),
                           window->currentRow(Control::超级列表框1),
                           window->isChecked(Control::单选框1));
  });
  EXPECT_TRUE(pumpUntil([&] {
    // A zero wait only polls the future, so the event loop keeps turning and can answer the job.
    return answers.wait_for(milliseconds(0)) == std::future_status::ready;
  }));
  const auto [text, row, cell, current, checked] = answers.get();
  EXPECT_EQ(text, platform::programText("https://weibo.com/u/5 中文"));
  EXPECT_EQ(row, 0);
  EXPECT_EQ(cell, platform::programText("相册"));
  EXPECT_EQ(current, -1);
  EXPECT_TRUE(checked);
}

// Names that code page 936 lacks reach the list whole, from a job thread
// as from the window's own, and come back whole from the wide getter.
TEST_F(QtMainWindowTest, WideCellsShowTheWholeName) {
  // The emoji takes a surrogate pair, two UTF-16 units, so the name also checks that pairs are not
  // split.
  const std::u16string name = u"旅行🌊 Ñandú";
  window->addRow(Control::超级列表框1, "1");
  window->setCellW(Control::超级列表框1, 0, 1, name);
  EXPECT_EQ(list()->topLevelItem(0)->text(1), QString::fromUtf8("旅行🌊 Ñandú"));
  EXPECT_EQ(window->cellTextW(Control::超级列表框1, 0, 1), name);
  // The narrow getter gives what the code page holds of it.
  EXPECT_EQ(window->cellText(Control::超级列表框1, 0, 1),
            platform::programText(name));
  auto answers = std::async(std::launch::async, [&] {
    const int row = window->addRow(Control::超级列表框1, "2");
    window->setCellW(Control::超级列表框1, row, 1, u"相册😀");
    return window->cellTextW(Control::超级列表框1, row, 1);
  });
  EXPECT_TRUE(pumpUntil([&] {
    return answers.wait_for(milliseconds(0)) == std::future_status::ready;
  }));
  EXPECT_EQ(answers.get(), u"相册😀");
  EXPECT_EQ(list()->topLevelItem(1)->text(1), QString::fromUtf8("相册😀"));
  // A narrow cell reads back as UTF-16.
  window->setCell(Control::超级列表框1, 1, 2, platform::programText("三十"));
  EXPECT_EQ(window->cellTextW(Control::超级列表框1, 1, 2), u"三十");
}

TEST_F(QtMainWindowTest, AWaitingGetterReturnsWhenTheWindowGoesAway) {
  // The user-interface thread never answers: it closes the window, and the
  // destroying event waits for the asking thread, as the shut-down does.
  std::promise<void> asking;
  std::string answer = "unset";
  std::thread job([&] {
    asking.set_value();
    answer = window->getText(Control::编辑框1);
  });
  asking.get_future().wait();
  // The promise is set just before getText and proves only that the thread has started; the count
  // shows that the getter is really waiting before the window closes.
  while (window->waitingGetters() < 1)
    std::this_thread::yield();
  bool joinedInTime = false;
  events.whileDestroying = [&] {
    // std::thread::join has no time limit, so a helper thread joins and its future supplies the
    // limit of 5 seconds.
    auto joined = std::async(std::launch::async, [&] { job.join(); });
    joinedInTime =
        joined.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    // Failing softly is no way out: the future's destructor waits for the join, which would still
    // be stuck.
    if (!joinedInTime)
      std::abort(); // would deadlock the test otherwise
  };
  window->form()->close();
  EXPECT_TRUE(joinedInTime);
  EXPECT_EQ(answer, "");

  // Once going away: getters answer at once, setters are dropped.
  auto late = std::async(std::launch::async, [&] {
    window->setStatusText(0, platform::programText("状态:late"));
    return std::make_pair(window->currentRow(Control::超级列表框1),
                          window->cellText(Control::超级列表框1, 0, 0));
  });
  // The event loop does not turn during this wait, so the answers cannot depend on queued work.
  ASSERT_EQ(late.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(late.get(), std::make_pair(-1, std::string()));
  // Gives a wrongly queued status text the chance to arrive, so that the check below could fail.
  QCoreApplication::processEvents();
  EXPECT_NE(
      window->form()->findChild<QStatusBar *>()->findChild<QLabel *>()->text(),
      QString::fromUtf8("状态:late"));
}

// Returns 7 so that an ordinary return differs from the exit code 0 given by TerminateThread.
DWORD askForText(LPVOID window) {
  static_cast<QtMainWindow *>(window)->getText(Control::编辑框1);
  return 7;
}

TEST_F(QtMainWindowTest, AStoppedThreadUnwindsOutOfAWaitingGetter) {
  HANDLE thread =
      CreateThread(nullptr, 0, askForText, window.get(), 0, nullptr);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(WaitForSingleObject(thread, 100), WAIT_TIMEOUT); // still asking
  ASSERT_TRUE(TerminateThread(thread, 0));
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  // Starts at 1 so that a failed query cannot pass for the expected 0.
  DWORD exitCode = 1;
  EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  CloseHandle(thread);
  // The question is still queued; answering it late harms nothing.
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
}

TEST_F(QtMainWindowTest, QueuedCallsAreDroppedWithTheWindow) {
  std::thread job([&] {
    for (int i = 0; i < 100; ++i) {
      window->setStatusText(0, platform::programText("状态:queued"));
      window->setPicture(Control::图片框1, {});
    }
  });
  // Joins without pumping, which works only because setters queue their call and do not wait for
  // it.
  job.join();
  window.reset(); // destroys the form with its queued calls
  // A queued call that outlived the form would run here, on destroyed widgets.
  QCoreApplication::processEvents();
  EXPECT_EQ(mainWindow(), nullptr);
}

} // namespace
} // namespace fotoloom
