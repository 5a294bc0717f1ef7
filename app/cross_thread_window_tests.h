// The typed test suite of a window's MainWindow operations from its own and
// from other threads, which every toolkit's window test instantiates with
// a driver of its own (INSTANTIATE_TYPED_TEST_SUITE_P).
//
// A driver is a class made once per test, before the window, that knows
// how its toolkit shows things:
//   using Window = ...;                  the window under test
//   void show(Window &);
//   bool pumpUntil(std::function<bool()>); the user-interface thread's
//                                        events until it holds (false after
//                                        ten seconds)
//   void pumpPending();                  the events waiting now
//   void close(Window &);                as the close box closes it
//   void setAddress(Window &, std::string_view utf8);  编辑框1's text
//   std::string statusShown(Window &);   status bar part 0 (UTF-8)
//   std::u16string cellShown(Window &, int row, int column);
//   bool enabledShown(Window &, Control);
//   bool checkMarkShown(Window &, MenuItem);
//   bool pictureShown(Window &, Control);
//   std::vector<std::uint8_t> picture(); the bytes of a small picture
//   void watchCells(Window &, CellSeen); calls CellSeen(row, column, text)
//   void unwatchCells(Window &);         on every cell text the list is
//                                        given, until unwatched
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "job_api/main_window.h"
#include "platform/codepage.h"
#include "platform/kernel.h"

namespace fotoloom::testing {

using CellSeen =
    std::function<void(int row, int column, const std::u16string &text)>;

// Counts the created and destroying events; runs `whileDestroying` in the
// latter.
class CountingEvents final : public WindowEvents {
public:
  void onWindowCreated() override {
    created++;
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
  std::function<void()> whileDestroying;
};

template <class Driver> class CrossThreadWindowTest : public ::testing::Test {
protected:
  using Window = typename Driver::Window;

  void SetUp() override {
    window = std::make_unique<Window>(events);
    driver.show(*window);
  }
  void TearDown() override {
    window.reset();
    driver.pumpPending();
  }

  // Runs `job` on another thread while this one handles its events, and
  // answers what the job returned.
  template <class Job> auto whilePumping(Job job) {
    auto answer = std::async(std::launch::async, std::move(job));
    EXPECT_TRUE(driver.pumpUntil([&] {
      return answer.wait_for(std::chrono::milliseconds(0)) ==
             std::future_status::ready;
    }));
    return answer.get();
  }

  Driver driver; // first and last: it may hold what the window needs
  CountingEvents events;
  std::unique_ptr<Window> window;
};

TYPED_TEST_SUITE_P(CrossThreadWindowTest);

TYPED_TEST_P(CrossThreadWindowTest,
             RegistersItselfAndRaisesCreatedAndDestroyingOnce) {
  EXPECT_EQ(this->events.created, 1);
  EXPECT_EQ(this->events.windowAtCreation, this->window.get());
  EXPECT_EQ(mainWindow(), this->window.get());
  this->driver.close(*this->window);
  EXPECT_EQ(this->events.destroying, 1);
  this->window.reset();
  EXPECT_EQ(this->events.destroying, 1);
  EXPECT_EQ(mainWindow(), nullptr);
}

TYPED_TEST_P(CrossThreadWindowTest, OnTheWindowThreadOperationsRunAtOnce) {
  auto &window = *this->window;
  auto &driver = this->driver;
  window.setStatusText(0, platform::programText("状态:正在分析相册数据"));
  EXPECT_EQ(driver.statusShown(window), "状态:正在分析相册数据");
  EXPECT_EQ(window.addRow(Control::超级列表框1, "1"), 0);
  window.setCell(Control::超级列表框1, 0, 1, platform::programText("我赞过的"));
  EXPECT_EQ(driver.cellShown(window, 0, 1), u"我赞过的");
  EXPECT_EQ(window.cellText(Control::超级列表框1, 0, 1),
            platform::programText("我赞过的"));
  window.setDisabled(Control::按钮1, true);
  EXPECT_FALSE(driver.enabledShown(window, Control::按钮1));
  window.setChecked(MenuItem::超清, true);
  EXPECT_TRUE(driver.checkMarkShown(window, MenuItem::超清));
  EXPECT_TRUE(window.isChecked(Control::选择框1));
  EXPECT_EQ(window.getText(Control::标签1), platform::programText("微博主页"));
  window.setPicture(Control::图片框1, driver.picture());
  EXPECT_TRUE(driver.pictureShown(window, Control::图片框1));
}

TYPED_TEST_P(CrossThreadWindowTest, CallsFromSeveralThreadsLandInCallOrder) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 150;
  auto &window = *this->window;
  for (int t = 0; t < kThreads; ++t)
    window.addRow(Control::超级列表框1, std::to_string(t));
  // Every text of column 1, per row, as the list receives it.
  std::vector<std::vector<int>> seen(kThreads);
  this->driver.watchCells(window,
                          [&](int row, int column, const std::u16string &text) {
                            if (column == 1 && row >= 0 && row < kThreads)
                              seen[static_cast<std::size_t>(row)].push_back(
                                  std::stoi(platform::utf8Text(text)));
                          });

  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        window.setCell(Control::超级列表框1, t, 1, std::to_string(i));
        // A getter in between sees every earlier setter of its thread.
        if (i % 50 == 49) {
          EXPECT_EQ(window.cellText(Control::超级列表框1, t, 1),
                    std::to_string(i));
        }
      }
      finished++;
    });
  }
  EXPECT_TRUE(this->driver.pumpUntil([&] { return finished == kThreads; }));
  for (std::thread &thread : threads)
    thread.join();
  this->driver.pumpPending();
  this->driver.unwatchCells(window);

  std::vector<int> expected(kCalls);
  for (int i = 0; i < kCalls; ++i)
    expected[static_cast<std::size_t>(i)] = i;
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(seen[static_cast<std::size_t>(t)], expected) << t;
}

TYPED_TEST_P(CrossThreadWindowTest, GettersFromAJobThreadGetTheAnswer) {
  auto &window = *this->window;
  this->driver.setAddress(window, "https://weibo.com/u/5 中文");
  const auto [text, row, cell, current, checked] = this->whilePumping([&] {
    const int row = window.addRow(Control::超级列表框1, "1");
    window.setCell(Control::超级列表框1, row, 1, platform::programText("相册"));
    return std::make_tuple(window.getText(Control::编辑框1), row,
                           window.cellText(Control::超级列表框1, row, 1),
                           window.currentRow(Control::超级列表框1),
                           window.isChecked(Control::单选框1));
  });
  EXPECT_EQ(text, platform::programText("https://weibo.com/u/5 中文"));
  EXPECT_EQ(row, 0);
  EXPECT_EQ(cell, platform::programText("相册"));
  EXPECT_EQ(current, -1);
  EXPECT_TRUE(checked);
}

// Names that code page 936 lacks reach the list whole, from a job thread as
// from the window's own, and come back whole from the wide getter.
TYPED_TEST_P(CrossThreadWindowTest, WideCellsShowTheWholeName) {
  auto &window = *this->window;
  const std::u16string name = u"旅行🌊 Ñandú";
  window.addRow(Control::超级列表框1, "1");
  window.setCellW(Control::超级列表框1, 0, 1, name);
  EXPECT_EQ(this->driver.cellShown(window, 0, 1), name);
  EXPECT_EQ(window.cellTextW(Control::超级列表框1, 0, 1), name);
  // The narrow getter gives what the code page holds of it.
  EXPECT_EQ(window.cellText(Control::超级列表框1, 0, 1),
            platform::programText(name));
  const std::u16string fromJob = this->whilePumping([&] {
    const int row = window.addRow(Control::超级列表框1, "2");
    window.setCellW(Control::超级列表框1, row, 1, u"相册😀");
    return window.cellTextW(Control::超级列表框1, row, 1);
  });
  EXPECT_EQ(fromJob, u"相册😀");
  EXPECT_EQ(this->driver.cellShown(window, 1, 1), u"相册😀");
  // A narrow cell reads back as UTF-16.
  window.setCell(Control::超级列表框1, 1, 2, platform::programText("三十"));
  EXPECT_EQ(window.cellTextW(Control::超级列表框1, 1, 2), u"三十");
}

// Rows added in a batch follow the rows already there, in order, whole,
// from a job thread as from the window's own; cells beyond the list's
// columns are dropped.
TYPED_TEST_P(CrossThreadWindowTest, RowsAddedInABatchFollowInOrder) {
  auto &window = *this->window;
  auto &driver = this->driver;
  window.addRow(Control::超级列表框1, "1");
  const std::vector<ListRow> first = {{u"2", u"旅行🌊", u"3", u"2014-08-30"},
                                      {u"3", u"头像"}};
  window.addRows(Control::超级列表框1, first);
  std::vector<ListRow> batch;
  for (int i = 4; i < 1004; ++i) {
    const std::u16string number = platform::wideText(std::to_string(i));
    batch.push_back({number, u"相册 " + number, u"2", u"2016-01-01", u"x"});
  }
  this->whilePumping([&] {
    window.addRows(Control::超级列表框1, batch);
    window.addRows(Control::编辑框1, batch); // not a list
    return window.cellTextW(Control::超级列表框1, 1002, 1);
  });
  EXPECT_EQ(driver.cellShown(window, 0, 0), u"1");
  EXPECT_EQ(driver.cellShown(window, 1, 1), u"旅行🌊");
  EXPECT_EQ(driver.cellShown(window, 1, 3), u"2014-08-30");
  EXPECT_EQ(driver.cellShown(window, 2, 1), u"头像");
  EXPECT_EQ(driver.cellShown(window, 2, 2), u"");
  for (int row = 3; row < 1003; ++row) {
    const std::u16string number = platform::wideText(std::to_string(row + 1));
    ASSERT_EQ(driver.cellShown(window, row, 0), number) << row;
    ASSERT_EQ(driver.cellShown(window, row, 1), u"相册 " + number) << row;
  }
  EXPECT_EQ(window.cellTextW(Control::超级列表框1, 1002, 3), u"2016-01-01");
  EXPECT_EQ(window.cellTextW(Control::超级列表框1, 1003, 0), u"");
}

TYPED_TEST_P(CrossThreadWindowTest,
             AWaitingGetterReturnsWhenTheWindowGoesAway) {
  auto &window = *this->window;
  // The user-interface thread never answers: it closes the window, and the
  // destroying event waits for the asking thread, as the shut-down does.
  std::string answer = "unset";
  std::thread job([&] { answer = window.getText(Control::编辑框1); });
  while (window.waitingGetters() < 1)
    std::this_thread::yield();
  bool joinedInTime = false;
  this->events.whileDestroying = [&] {
    auto joined = std::async(std::launch::async, [&] { job.join(); });
    joinedInTime =
        joined.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!joinedInTime)
      std::abort(); // would deadlock the test otherwise
  };
  this->driver.close(window);
  EXPECT_TRUE(joinedInTime);
  EXPECT_EQ(answer, "");

  // Once going away: getters answer at once, setters are dropped.
  auto late = std::async(std::launch::async, [&] {
    window.setStatusText(0, "late");
    return std::make_pair(window.currentRow(Control::超级列表框1),
                          window.cellText(Control::超级列表框1, 0, 0));
  });
  ASSERT_EQ(late.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(late.get(), std::make_pair(-1, std::string()));
  this->driver.pumpPending();
  EXPECT_NE(this->driver.statusShown(window), "late");
}

// The setters a job queued before the close are dropped with it, not
// applied to a window that is going away.
TYPED_TEST_P(CrossThreadWindowTest, SettersQueuedAtTheCloseAreDropped) {
  auto &window = *this->window;
  std::thread job([&] {
    window.setStatusText(0, "queued");
    window.setPicture(Control::图片框1, this->driver.picture());
  });
  job.join();
  this->driver.close(window);
  this->driver.pumpPending();
  EXPECT_NE(this->driver.statusShown(window), "queued");
  EXPECT_FALSE(this->driver.pictureShown(window, Control::图片框1));
}

TYPED_TEST_P(CrossThreadWindowTest, QueuedCallsAreDroppedWithTheWindow) {
  std::thread job([&] {
    for (int i = 0; i < 100; ++i) {
      this->window->setStatusText(0, "queued");
      this->window->setPicture(Control::图片框1, this->driver.picture());
    }
  });
  job.join();
  this->window.reset(); // destroys the form with its queued calls
  this->driver.pumpPending();
  EXPECT_EQ(mainWindow(), nullptr);
}

inline DWORD askForText(LPVOID window) {
  static_cast<MainWindow *>(window)->getText(Control::编辑框1);
  return 7;
}

TYPED_TEST_P(CrossThreadWindowTest, AStoppedThreadUnwindsOutOfAWaitingGetter) {
  auto &window = *this->window;
  HANDLE thread = CreateThread(nullptr, 0, askForText,
                               static_cast<MainWindow *>(&window), 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Not answered: this thread handles no events while the getter waits.
  while (window.waitingGetters() < 1)
    std::this_thread::yield();
  ASSERT_TRUE(TerminateThread(thread, 0));
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  CloseHandle(thread);
  EXPECT_EQ(window.waitingGetters(), 0);
  // The question is still queued; answering it late harms nothing.
  this->driver.pumpPending();
}

REGISTER_TYPED_TEST_SUITE_P(
    CrossThreadWindowTest, RegistersItselfAndRaisesCreatedAndDestroyingOnce,
    OnTheWindowThreadOperationsRunAtOnce,
    CallsFromSeveralThreadsLandInCallOrder, GettersFromAJobThreadGetTheAnswer,
    WideCellsShowTheWholeName, RowsAddedInABatchFollowInOrder,
    AWaitingGetterReturnsWhenTheWindowGoesAway,
    SettersQueuedAtTheCloseAreDropped, QueuedCallsAreDroppedWithTheWindow,
    AStoppedThreadUnwindsOutOfAWaitingGetter);

} // namespace fotoloom::testing
