#include "app/lifecycle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "app/app_events.h"
#include "app/job_entries.h"
#include "app/program.h"
#include "app/user_choices.h"
#include "job_api/app_state.h"
#include "platform/kernel.h"
#include "platform/xmp_sidecar.h"
#include "testing/environment.h"
#include "testing/test_files.h"
#include "testing/test_window.h"
#include "testing/wait.h"
#include "work/kernel_handle.h"
#include "work/pause_and_lock.h"
#include "work/worker_pool.h"

namespace fotoloom {
namespace {

using Clock = std::chrono::steady_clock;

// Waits until `counter` has reached `value`.
bool reaches(const std::atomic<int> &counter, int value) {
  return testing::waitUntil([&] { return counter.load() >= value; });
}

// What the test's thread bodies saw; reset by each test.
std::atomic<int> loginStarts{0};
std::atomic<int> downloadStarts{0};
std::atomic<int> unwound{0};
std::atomic<int> longTasksDone{0};
std::atomic<int> queuedTasksRun{0};
UniqueHandle neverSet;

// Counts the threads whose stack was unwound by the stop.
struct CountsUnwinding {
  ~CountsUnwinding() { unwound++; }
};

void loginPausesForever(const JobContext &) {
  CountsUnwinding guard;
  loginStarts++;
  for (;;)
    responsiveSleep(500);
}

void analysisEndsAtOnce(const JobContext &) {}

void loginEndsAtOnce(const JobContext &) { loginStarts++; }

std::atomic<int> signOuts{0};
void signOutCounts(const JobContext &) { signOuts++; }

// Set by a test to hold the sign-out thread until the test has seen it run.
UniqueHandle signOutRelease;
void signOutCountsOnRelease(const JobContext &) {
  WaitForSingleObject(signOutRelease.get(), INFINITE);
  signOuts++;
}

void downloadWaitsForever(const JobContext &) {
  CountsUnwinding guard;
  downloadStarts++;
  WaitForSingleObject(neverSet.get(), INFINITE);
}

std::atomic<int> tasksUnwound{0};

// Counts the tasks whose stack was unwound by the stop.
struct CountsTaskUnwinding {
  ~CountsTaskUnwinding() { tasksUnwound++; }
};

// Blocks as a page task in a stalled transfer does, until it is stopped.
void longTask(std::int32_t, std::int32_t) {
  CountsTaskUnwinding guard;
  WaitForSingleObject(neverSet.get(), INFINITE);
  longTasksDone++;
}

void queuedTask(std::int32_t, std::int32_t) { queuedTasksRun++; }

class LifecycleTest : public ::testing::Test {
protected:
  void SetUp() override {
    initAppState();
    loginStarts = 0;
    downloadStarts = 0;
    unwound = 0;
    longTasksDone = 0;
    tasksUnwound = 0;
    queuedTasksRun = 0;
    signOuts = 0;
    neverSet = makeManualResetEvent();
    signOutRelease = makeManualResetEvent();
    // The user's own choices stay out of it.
    stateFolder_ = testing::makeTempFolder("lifecycle-state");
    testing::setEnvironment(testing::userStateVariable(),
                            stateFolder_.string().c_str());
  }
  void TearDown() override {
    setJobEntries({});
    // The mutex that onWindowCreated made for the record, closed here.
    const UniqueHandle statusMutex(
        std::exchange(appState().statusMutex, nullptr));
    neverSet.reset();
    signOutRelease.reset();
    testing::unsetEnvironment(testing::userStateVariable());
    std::filesystem::remove_all(stateFolder_);
  }

  testing::TestWindow window;
  std::filesystem::path stateFolder_;
};

TEST_F(LifecycleTest,
       CreatedMakesMutexPoolsLoginThreadAndSelectsHighDefinition) {
  setJobEntries({loginPausesForever, nullptr, nullptr});
  onWindowCreated();
  AppState &state = appState();
  EXPECT_NE(state.statusMutex, nullptr);
  EXPECT_NE(state.downloadPool, nullptr);
  EXPECT_NE(state.sparePool, nullptr);
  EXPECT_NE(state.downloadPool, state.sparePool);
  EXPECT_EQ(state.downloadPool->liveThreads.load(), 10);
  EXPECT_EQ(state.sparePool->liveThreads.load(), 10);
  ASSERT_NE(state.threadHandles[1], nullptr);
  ASSERT_TRUE(reaches(loginStarts, 1));
  EXPECT_EQ(WaitForSingleObject(state.threadHandles[1], 50), WAIT_TIMEOUT);
  EXPECT_EQ(state.sizeSegment.text(), "mw1024");
  EXPECT_EQ(window.calls(),
            (std::vector<std::string>{"setChecked 超清 0", "setChecked 高清 0",
                                      "setChecked 标清 0", "setChecked 缩略 0",
                                      "setChecked 高清 1",
                                      "setChecked 保存照片说明 (XMP) 0"}));
  EXPECT_FALSE(state.sidecars.load());
  EXPECT_TRUE(waitMutex(state.statusMutex, 0));
  EXPECT_TRUE(releaseMutex(state.statusMutex));

  EXPECT_TRUE(onWindowDestroying());
  EXPECT_EQ(loginStarts, 1);
  EXPECT_EQ(unwound, 1);
}

// 保存照片说明 (XMP) as the last run left it, where sidecars exist.
TEST_F(LifecycleTest, CreatedRestoresTheSidecarChoice) {
  ASSERT_TRUE(saveSidecarsChoice(true));
  setJobEntries({loginEndsAtOnce, nullptr, nullptr});
  onWindowCreated();
  const bool available = platform::xmpSidecarsAvailable();
  EXPECT_EQ(appState().sidecars.load(), available);
  EXPECT_EQ(window.calls().back(),
            std::string("setChecked 保存照片说明 (XMP) ") +
                (available ? "1" : "0"));
  EXPECT_TRUE(onWindowDestroying());
}

TEST_F(LifecycleTest, SignOutStartsOnlyOnceTheSignInHasEndedWithASession) {
  setJobEntries({loginEndsAtOnce, nullptr, nullptr, signOutCountsOnRelease});
  onWindowCreated();
  AppState &state = appState();
  const HANDLE first = state.threadHandles[1];
  ASSERT_NE(first, nullptr);
  ASSERT_EQ(WaitForSingleObject(first, 5000), WAIT_OBJECT_0);
  onSignOutSelected(); // nobody is signed in
  EXPECT_EQ(state.threadHandles[1], first);

  state.sessionCookies = "SUB=x";
  onSignOutSelected();
  // The system may hand the new thread the closed handle's value, so the
  // slot shows a new thread by running while the ended one could not.
  const HANDLE second = state.threadHandles[1];
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
  EXPECT_EQ(signOuts, 0);
  SetEvent(signOutRelease.get());
  EXPECT_EQ(WaitForSingleObject(second, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(signOuts, 1);
  EXPECT_EQ(loginStarts, 1);
  EXPECT_TRUE(onWindowDestroying());
}

TEST_F(LifecycleTest, SignOutWaitsForARunningSignIn) {
  setJobEntries({loginPausesForever, nullptr, nullptr, signOutCounts});
  onWindowCreated();
  AppState &state = appState();
  ASSERT_TRUE(reaches(loginStarts, 1));
  state.sessionCookies = "SUB=x";
  const HANDLE running = state.threadHandles[1];
  onSignOutSelected();
  EXPECT_EQ(state.threadHandles[1], running);
  EXPECT_TRUE(onWindowDestroying());
  EXPECT_EQ(signOuts, 0);
}

TEST_F(LifecycleTest, DestroyingEndsBlockedThreadsAndRunningTasksInTime) {
  setJobEntries({loginPausesForever, analysisEndsAtOnce, downloadWaitsForever});
  onWindowCreated();
  AppState &state = appState();
  DWORD id = 0;
  // Slot 2 holds a thread that has already ended, slot 3 one that waits.
  // The shut-down closes the slots' handles.
  state.threadHandles[2] =
      makeThread(analysisThreadMain, nullptr, 0, 0, &id).release();
  state.threadHandles[3] =
      makeThread(downloadThreadMain, nullptr, 0, 0, &id).release();
  ASSERT_EQ(WaitForSingleObject(state.threadHandles[2], 5000), WAIT_OBJECT_0);
  // Ten tasks keep every worker busy; five more wait in the queue.
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(postTask(state.downloadPool, longTask, 1, i + 1));
  }
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(postTask(state.downloadPool, queuedTask, 1, 11 + i));
  }
  ASSERT_TRUE(testing::waitUntil(
      [&] { return state.downloadPool->busyThreads.load() == 10; }));
  ASSERT_TRUE(reaches(loginStarts, 1));
  ASSERT_TRUE(reaches(downloadStarts, 1));

  const auto start = Clock::now();
  EXPECT_TRUE(onWindowDestroying());
  const auto took = Clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(kShutDownLimitMs));
  // The running tasks were stopped and unwound, not awaited.
  EXPECT_EQ(tasksUnwound, 10);
  EXPECT_EQ(longTasksDone, 0);
  EXPECT_EQ(queuedTasksRun, 0);
  EXPECT_EQ(unwound, 2); // the login and the download thread
  EXPECT_EQ(state.threadHandles[4], nullptr);
  EXPECT_EQ(state.threadHandles[5], nullptr);
  // The last worker of each pool releases its record shortly after.
  EXPECT_TRUE(
      testing::waitUntil([] { return testing::livePoolRecords() == 0; }));
}

std::atomic<bool> spinning{false};
std::atomic<int> spinnersStarted{0};

// Never reaches an interruption point while `spinning` holds.
void spinningTask(std::int32_t, std::int32_t) {
  spinnersStarted++;
  while (spinning.load()) {
  }
}

TEST_F(LifecycleTest, DestroyingGivesUpOnATaskThatCannotBeStopped) {
  onWindowCreated();
  AppState &state = appState();
  spinning = true;
  spinnersStarted = 0;
  ASSERT_TRUE(postTask(state.downloadPool, spinningTask, 1, 1));
  ASSERT_TRUE(reaches(spinnersStarted, 1));
  const auto start = Clock::now();
  EXPECT_FALSE(onWindowDestroying());
  const auto took = Clock::now() - start;
  EXPECT_GE(took, std::chrono::milliseconds(kShutDownLimitMs));
  EXPECT_LT(took, std::chrono::milliseconds(kShutDownLimitMs + 500));
  spinning = false; // the worker leaves, the pool releases itself
  EXPECT_TRUE(
      testing::waitUntil([] { return testing::livePoolRecords() == 0; }));
}

TEST_F(LifecycleTest, DestroyingWithNothingStartedSkipsNullSlotsAndPools) {
  EXPECT_TRUE(onWindowDestroying());
  EXPECT_EQ(appState().threadHandles[1], nullptr);
}

// The runtime as the program sees it: the window is loaded (its created
// event runs) and the loop ends with the window's destruction.
class ScriptedInterface final : public UserInterface {
public:
  explicit ScriptedInterface(testing::TestWindow &window) : window_(window) {}
  void loadMainWindow(WindowEvents &events) override {
    setMainWindow(&window_);
    events_ = &events;
    events.onWindowCreated();
  }
  void runMessageLoop() override {
    loginSlotFilled = appState().threadHandles[1] != nullptr;
    reaches(loginStarts, 1);
    heapWhileRunning = appState().processHeap;
    events_->onListRightClick();
    events_->onWindowDestroying();
  }
  void unloadMainWindow() override { unloaded = true; }

  bool loginSlotFilled = false;
  bool unloaded = false;
  HANDLE heapWhileRunning = nullptr;

private:
  testing::TestWindow &window_;
  WindowEvents *events_ = nullptr;
};

TEST_F(LifecycleTest, ProgramStartRunsTheStepsInOrderAndAnswersZero) {
  setJobEntries({loginPausesForever, nullptr, nullptr});
  appState().ownerNick = "left over";
  ScriptedInterface ui(window);
  EXPECT_EQ(runProgram(ui), 0);
  EXPECT_TRUE(ui.loginSlotFilled);
  EXPECT_TRUE(ui.unloaded);
  EXPECT_EQ(ui.heapWhileRunning, GetProcessHeap());
  EXPECT_EQ(appState().ownerNick, ""); // a fresh record
  EXPECT_EQ(window.calls().back(), "popUpMenu 菜单");
  EXPECT_EQ(unwound, 1);
}

} // namespace
} // namespace fotoloom
