/*
 * Runs a Win32MainWindow over a real form, with the test thread as the user-interface thread and
 * extra threads as jobs. Calls from a job are carried out only while the test thread pumps
 * messages, so a test pumps to have them run and holds back to keep them queued or waiting.
 * Results are read from the form, through the getters or from the event counts. Joining a job that
 * still waits in a getter would block both threads, so the getter is first answered, woken by the
 * close or stopped.
 */
#include "app/win32/win32_main_window.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/win32/com_ptr.h"
#include "app/win32/testing/test_pictures.h"
#include "app/win32/testing/window_pump.h"
#include "app/win32/window_text.h"
#include "platform/kernel.h"

namespace fotoloom {
namespace {

using std::chrono::milliseconds;
using testing::pumpPending;
using testing::pumpUntil;

// Program text (code page 936) of a UTF-8 literal.
std::string program(const char *utf8) {
  // The text passes through UTF-16, so a literal with a character that 936 lacks would already
  // lose it here.
  return programFromWindow(windowTextFromUtf8(utf8));
}

class CountingEvents final : public WindowEvents {
public:
  void onWindowCreated() override {
    created++;
    // Recorded during the event, which shows that the window was registered before the created
    // event ran.
    windowAtCreation = mainWindow();
  }
  void onWindowDestroying() override {
    destroying++;
    // Runs inside the close, so a test can block the user-interface thread at that very point.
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

class Win32MainWindowTest : public ::testing::Test {
protected:
  // The created event has already run when the constructor returns. Showing without activation
  // leaves the focus where it was.
  void SetUp() override {
    window = std::make_unique<Win32MainWindow>(events);
    ShowWindow(window->form()->handle(), SW_SHOWNOACTIVATE);
  }
  // The tests share one thread, so messages left by this window are drained before the next test
  // starts.
  void TearDown() override {
    window.reset();
    pumpPending();
  }

  Win32Form &form() { return *window->form(); }

  // Members are destroyed in reverse order: the window goes first, while the events it refers to
  // and COM are still there.
  ComApartment com;
  CountingEvents events;
  std::unique_ptr<Win32MainWindow> window;
};

TEST_F(Win32MainWindowTest, RegistersItselfAndRaisesCreatedAndDestroyingOnce) {
  EXPECT_EQ(events.created, 1);
  EXPECT_EQ(events.windowAtCreation, window.get());
  EXPECT_EQ(mainWindow(), window.get());
  form().close();
  EXPECT_EQ(events.destroying, 1);
  // The destructor must notice that the close already ran the going-away steps, or the count would
  // reach 2.
  window.reset();
  EXPECT_EQ(events.destroying, 1);
  EXPECT_EQ(mainWindow(), nullptr);
}

// Nothing is pumped here, so a call that was queued instead of run at once would fail the check
// after it.
TEST_F(Win32MainWindowTest, OnTheWindowThreadOperationsRunAtOnce) {
  window->setStatusText(0, program("状态:正在分析相册数据"));
  EXPECT_EQ(form().statusText(), windowTextFromUtf8("状态:正在分析相册数据"));
  EXPECT_EQ(window->addRow(Control::超级列表框1, "1"), 0);
  window->setCell(Control::超级列表框1, 0, 1, program("我赞过的"));
  EXPECT_EQ(window->cellText(Control::超级列表框1, 0, 1), program("我赞过的"));
  window->setDisabled(Control::按钮1, true);
  EXPECT_FALSE(IsWindowEnabled(form().control(Control::按钮1)));
  window->setChecked(MenuItem::超清, true);
  EXPECT_TRUE(form().itemChecked(MenuItem::超清));
  EXPECT_TRUE(window->isChecked(Control::选择框1));
  EXPECT_EQ(window->getText(Control::标签1), program("微博主页"));
  window->setPicture(Control::图片框1,
                     testing::resourceBytes(L"SMALL_BLUE_GIF"));
  EXPECT_TRUE(form().pictureBox(Control::图片框1).hasPicture());
}

// Every cell text the list is given, per row, as the list receives it.
struct CellLog {
  std::vector<std::vector<int>> rows;

  // Sits in front of the list's own procedure and runs on the window thread, so the log needs no
  // lock.
  static LRESULT CALLBACK listProcedure(HWND list, UINT message, WPARAM wParam,
                                        LPARAM lParam, UINT_PTR,
                                        DWORD_PTR self) {
    if (message == LVM_SETITEMTEXTW) {
      const auto *item = reinterpret_cast<const LVITEMW *>(lParam);
      auto &rows = reinterpret_cast<CellLog *>(self)->rows;
      // For this message wParam is the row. Column 1 must hold a number, as std::stoi throws on
      // other text.
      if (item->iSubItem == 1 && wParam < rows.size())
        rows[wParam].push_back(std::stoi(item->pszText));
    }
    return DefSubclassProc(list, message, wParam, lParam);
  }
};

// Each thread writes 0 to 149 into its own row. The order within a row is therefore fixed, while
// the threads may interleave freely.
TEST_F(Win32MainWindowTest, CallsFromSeveralThreadsLandInCallOrder) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 150;
  // Added on the window thread before the jobs start, so that row t exists and belongs to thread
  // t.
  for (int t = 0; t < kThreads; ++t)
    window->addRow(Control::超级列表框1, std::to_string(t));
  CellLog log;
  log.rows.resize(kThreads);
  HWND list = form().control(Control::超级列表框1);
  SetWindowSubclass(list, &CellLog::listProcedure, 1,
                    reinterpret_cast<DWORD_PTR>(&log));

  std::atomic<int> finished{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is copied because the loop changes it; the other captures outlive the
    // threads, which are joined below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kCalls; ++i) {
        window->setCell(Control::超级列表框1, t, 1, std::to_string(i));
        // A getter in between sees every earlier setter of its thread.
        if (i % 50 == 49) {
          EXPECT_EQ(window->cellText(Control::超级列表框1, t, 1),
                    std::to_string(i));
        }
      }
      finished++;
    });
  }
  // Pumping has to come before the joins: each thread stops at i = 49, 99 and 149 until this
  // thread answers its getter.
  EXPECT_TRUE(pumpUntil([&] { return finished == kThreads; }));
  for (std::thread &thread : threads)
    thread.join();
  pumpPending();
  // The log is a local, so the list must stop calling into it before the test returns.
  RemoveWindowSubclass(list, &CellLog::listProcedure, 1);

  std::vector<int> expected(kCalls);
  for (int i = 0; i < kCalls; ++i)
    expected[i] = i;
  // Comparing whole sequences catches a lost, repeated or swapped call alike.
  for (int t = 0; t < kThreads; ++t)
    EXPECT_EQ(log.rows[t], expected) << t;
}

TEST_F(Win32MainWindowTest, GettersFromAJobThreadGetTheAnswer) {
  SetWindowTextW(form().control(Control::编辑框1),
                 windowTextFromUtf8("https://weibo.com/u/5 中文").c_str());
  auto answers = std::async(std::launch::async, [&] {
    const int row = window->addRow(Control::超级列表框1, "1");
    window->setCell(Control::超级列表框1, row, 1, program("相册"));
    return std::make_tuple(window->getText(Control::编辑框1), row,
                           window->cellText(Control::超级列表框1, row, 1),
                           window->currentRow(Control::超级列表框1),
                           window->isChecked(Control::单选框1));
  });
  // Polls with a zero wait between messages; calling get() straight away would block the thread
  // that has to answer.
  EXPECT_TRUE(pumpUntil([&] {
    return answers.wait_for(milliseconds(0)) == std::future_status::ready;
  }));
  const auto [text, row, cell, current, checked] = answers.get();
  EXPECT_EQ(text, program("https://weibo.com/u/5 中文"));
  EXPECT_EQ(row, 0);
  EXPECT_EQ(cell, program("相册"));
  // No row has been selected, and adding one does not select it.
  EXPECT_EQ(current, -1);
  EXPECT_TRUE(checked);
}

// Names that code page 936 lacks reach the list whole, from a job thread as
// from the window's own, and come back whole from the wide getter.
TEST_F(Win32MainWindowTest, WideCellsShowTheWholeName) {
  // The wave is a surrogate pair in UTF-16 and Ñ is not in 936, so a detour through program text
  // would damage both.
  const std::u16string name = u"旅行🌊 Ñandú";
  window->addRow(Control::超级列表框1, "1");
  window->setCellW(Control::超级列表框1, 0, 1, name);
  EXPECT_EQ(form().cellText(Control::超级列表框1, 0, 1), L"旅行🌊 Ñandú");
  EXPECT_EQ(window->cellTextW(Control::超级列表框1, 0, 1), name);
  auto answer = std::async(std::launch::async, [&] {
    const int row = window->addRow(Control::超级列表框1, "2");
    window->setCellW(Control::超级列表框1, row, 1, u"相册😀");
    return window->cellTextW(Control::超级列表框1, row, 1);
  });
  EXPECT_TRUE(pumpUntil([&] {
    return answer.wait_for(milliseconds(0)) == std::future_status::ready;
  }));
  EXPECT_EQ(answer.get(), u"相册😀");
  // A narrow cell reads back as UTF-16.
  window->setCell(Control::超级列表框1, 1, 2, program("三十"));
  EXPECT_EQ(window->cellTextW(Control::超级列表框1, 1, 2), u"三十");
}

TEST_F(Win32MainWindowTest, AWaitingGetterReturnsWhenTheWindowGoesAway) {
  // The user-interface thread never answers: it closes the window, and the
  // destroying event waits for the asking thread, as the shut-down does.
  std::promise<void> asking;
  // A value that no getter returns here, so the empty result can be told from no result.
  std::string answer = "unset";
  std::thread job([&] {
    asking.set_value();
    answer = window->getText(Control::编辑框1);
  });
  asking.get_future().wait();
  // The promise only shows that the job has started; this loop waits until its getter is
  // registered as waiting.
  while (window->waitingGetters() < 1)
    std::this_thread::yield();
  bool joinedInTime = false;
  // The join succeeds only if the getters are woken before the destroying event is raised.
  events.whileDestroying = [&] {
    // std::thread::join has no time limit, so a helper thread joins and the future supplies the
    // limit. That future's destructor would wait for the join as well, hence the abort on failure.
    auto joined = std::async(std::launch::async, [&] { job.join(); });
    joinedInTime =
        joined.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!joinedInTime)
      std::abort(); // would deadlock the test otherwise
  };
  form().close();
  EXPECT_TRUE(joinedInTime);
  EXPECT_EQ(answer, "");

  // Once going away: getters answer at once, setters are dropped.
  auto late = std::async(std::launch::async, [&] {
    window->setStatusText(0, "late");
    return std::make_pair(window->currentRow(Control::超级列表框1),
                          window->cellText(Control::超级列表框1, 0, 0));
  });
  // No messages are pumped, so the answers must come without the user-interface thread.
  ASSERT_EQ(late.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_EQ(late.get(), std::make_pair(-1, std::string()));
  pumpPending();
}

TEST_F(Win32MainWindowTest, QueuedCallsAreDroppedWithTheWindow) {
  // Setters do not wait, so the job can be joined unpumped, leaving its 200 calls queued.
  std::thread job([&] {
    for (int i = 0; i < 100; ++i) {
      window->setStatusText(0, "queued");
      window->setPicture(Control::图片框1,
                         testing::resourceBytes(L"WIDE_RED_PNG"));
    }
  });
  job.join();
  window.reset(); // destroys the form with its queued calls
  // Messages still pending for this thread are delivered now and must not reach the destroyed
  // window.
  pumpPending();
  EXPECT_EQ(mainWindow(), nullptr);
}

// The 7 would be the exit code if the getter returned normally; the test expects the 0 given to
// TerminateThread.
DWORD askForText(LPVOID window) {
  static_cast<Win32MainWindow *>(window)->getText(Control::编辑框1);
  return 7;
}

TEST_F(Win32MainWindowTest, AStoppedThreadUnwindsOutOfAWaitingGetter) {
  HANDLE thread =
      CreateThread(nullptr, 0, askForText, window.get(), 0, nullptr);
  ASSERT_NE(thread, nullptr);
  // Not answered: this thread pumps no messages while the getter waits.
  while (window->waitingGetters() < 1)
    std::this_thread::yield();
  ASSERT_TRUE(TerminateThread(thread, 0));
  EXPECT_EQ(WaitForSingleObject(thread, 5000), WAIT_OBJECT_0);
  DWORD exitCode = 1;
  EXPECT_TRUE(GetExitCodeThread(thread, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  CloseHandle(thread);
  // Unwinding must also take the waiter off the list, or the count would stay at 1.
  EXPECT_EQ(window->waitingGetters(), 0);
  // The question is still queued; answering it late harms nothing.
  pumpPending();
}

} // namespace
} // namespace fotoloom
