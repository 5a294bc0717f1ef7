#include "work/worker_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_pump.h"
#include "testing/wait.h"

namespace fotoloom {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Tasks take no context, so they report through this process-wide log.
struct TaskLog {
  std::mutex mutex;
  std::vector<std::pair<std::int32_t, std::int32_t>> ran; // guarded
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  UniqueHandle gate;       // manual-reset: gatedTask waits for it
  UniqueHandle secondGate; // manual-reset: secondGatedTask waits for it
};
TaskLog taskLog;

void recordTask(std::int32_t first, std::int32_t second) {
  std::lock_guard lock(taskLog.mutex);
  taskLog.ran.emplace_back(first, second);
}

void gatedTask(std::int32_t, std::int32_t) {
  ++taskLog.started;
  WaitForSingleObject(taskLog.gate.get(), INFINITE);
  ++taskLog.finished;
}

void secondGatedTask(std::int32_t, std::int32_t) {
  ++taskLog.started;
  WaitForSingleObject(taskLog.secondGate.get(), INFINITE);
  ++taskLog.finished;
}

std::size_t tasksRan() {
  std::lock_guard lock(taskLog.mutex);
  return taskLog.ran.size();
}

class WorkerPoolTest : public ::testing::Test {
protected:
  void SetUp() override {
    baseline_ = testing::livePoolRecords();
    std::lock_guard lock(taskLog.mutex);
    taskLog.ran.clear();
    taskLog.started = 0;
    taskLog.finished = 0;
    taskLog.gate = makeManualResetEvent();
    taskLog.secondGate = makeManualResetEvent();
  }
  void TearDown() override {
    SetEvent(taskLog.gate.get());
    SetEvent(taskLog.secondGate.get());
    testing::releaseHeldWorkers();
    // Every record goes back to the heap, whoever was its last user.
    EXPECT_TRUE(testing::waitUntil(
        [this] { return testing::livePoolRecords() == baseline_; }));
    taskLog.gate.reset();
    taskLog.secondGate.reset();
  }
  LONG baseline_ = 0;
};

TEST_F(WorkerPoolTest, StartsTheAskedNumberOfWorkers) {
  struct Case {
    std::optional<std::int32_t> asked;
    LONG workers;
  };
  for (const Case c : {Case{std::nullopt, 5}, Case{0, 1}, Case{-3, 1},
                       Case{1, 1}, Case{10, 10}}) {
    SCOPED_TRACE(c.asked.value_or(-999));
    WorkerPool *pool = createPool(c.asked, 0, std::nullopt);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->state.load(), 1);
    EXPECT_EQ(pool->running.load(), 1);
    EXPECT_EQ(pool->liveThreads.load(), c.workers);
    EXPECT_EQ(pool->signalEvent.load(), nullptr);
    EXPECT_TRUE(shutdownPool(pool));
  }
}

TEST_F(WorkerPoolTest, RunsTasksWithTheirArguments) {
  WorkerPool *pool = createPool(3, 0, 64 * 1024);
  ASSERT_NE(pool, nullptr);
  for (std::int32_t page = 1; page <= 20; ++page)
    ASSERT_TRUE(postTask(pool, recordTask, page % 2 ? 1 : 2, page));
  ASSERT_TRUE(postTask(pool, recordTask, -7, INT32_MIN));
  EXPECT_TRUE(testing::waitUntil([] { return tasksRan() == 21; }));
  // A worker counts itself idle just after its task's last step.
  EXPECT_TRUE(testing::waitUntil([pool] {
    return pool->busyThreads.load() == 0 && pool->queuedTasks.load() == 0;
  }));
  EXPECT_TRUE(shutdownPool(pool, ShutdownMode::runQueuedAndWait));
  std::lock_guard lock(taskLog.mutex);
  std::sort(taskLog.ran.begin(), taskLog.ran.end());
  EXPECT_EQ(taskLog.ran.front(), std::make_pair(-7, INT32_MIN));
  EXPECT_EQ(taskLog.ran[1], std::make_pair(1, 1));
  EXPECT_EQ(taskLog.ran.back(), std::make_pair(2, 20));
}

TEST_F(WorkerPoolTest, RefusesTasksItCannotTake) {
  EXPECT_FALSE(postTask(nullptr, recordTask, 1, 1));

  // A record that is not yet ready (state 0): refused, and a shutdown
  // answers true without touching it.
  WorkerPool notReady{};
  EXPECT_FALSE(postTask(&notReady, recordTask, 1, 1));
  EXPECT_TRUE(shutdownPool(&notReady));
  EXPECT_EQ(notReady.state.load(), 0);
  EXPECT_EQ(notReady.running.load(), 0);
  EXPECT_EQ(notReady.references.load(), 0);

  WorkerPool *pool = createPool(1, 0, std::nullopt);
  ASSERT_NE(pool, nullptr);
  EXPECT_FALSE(postTask(pool, nullptr, 1, 1));
  EXPECT_EQ(pool->queuedTasks.load(), 0);

  // Stopping: a waiting shutdown is held up by a running task.
  ASSERT_TRUE(postTask(pool, gatedTask));
  ASSERT_TRUE(testing::waitUntil([] { return taskLog.started == 1; }));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] { stopped = shutdownPool(pool); });
  ASSERT_TRUE(testing::waitUntil([&] { return pool->state.load() == 3; }));
  EXPECT_FALSE(postTask(pool, recordTask, 1, 1));
  // A second shutdown while the first is under way.
  EXPECT_FALSE(shutdownPool(pool, ShutdownMode::runQueued));
  SetEvent(taskLog.gate.get());
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_EQ(tasksRan(), 0u);
  EXPECT_FALSE(shutdownPool(nullptr));
}

TEST_F(WorkerPoolTest, ClosuresRunWithTheirDataAndDroppedOnesAreDestroyed) {
  WorkerPool *pool = createPool(1, 0, std::nullopt);
  ASSERT_NE(pool, nullptr);
  EXPECT_FALSE(postTask(pool, PoolClosure{}));
  const auto data = std::make_shared<int>(7);
  ASSERT_TRUE(postTask(pool, [data] { recordTask(*data, 1); }));
  // The one worker is held, so these stay queued until the shutdown drops
  // them; each holds a reference to `data` until then.
  ASSERT_TRUE(postTask(pool, gatedTask));
  ASSERT_TRUE(testing::waitUntil([] { return taskLog.started == 1; }));
  for (int i = 0; i < 5; ++i)
    ASSERT_TRUE(postTask(pool, [data] { recordTask(*data, 2); }));
  EXPECT_EQ(data.use_count(), 6);
  // The held task ends once the shutdown has begun dropping.
  std::thread release([pool] {
    testing::waitUntil([pool] { return pool->running.load() == 0; });
    SetEvent(taskLog.gate.get());
  });
  EXPECT_TRUE(shutdownPool(pool, ShutdownMode::dropQueuedAndWait));
  release.join();
  EXPECT_EQ(data.use_count(), 1);
  std::lock_guard lock(taskLog.mutex);
  EXPECT_EQ(taskLog.ran,
            (std::vector<std::pair<std::int32_t, std::int32_t>>{{7, 1}}));
}

TEST_F(WorkerPoolTest, RunQueuedModeRunsEveryQueuedTaskThenWaits) {
  WorkerPool *pool = createPool(2, 0, std::nullopt);
  ASSERT_NE(pool, nullptr);
  // Both workers held, so the three are still queued when the shutdown
  // begins.
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(postTask(pool, gatedTask));
  ASSERT_TRUE(testing::waitUntil([] { return taskLog.started == 2; }));
  for (std::int32_t i = 1; i <= 3; ++i)
    ASSERT_TRUE(postTask(pool, recordTask, i, i));
  std::atomic<bool> stopped{false};
  std::thread stopper(
      [&] { stopped = shutdownPool(pool, ShutdownMode::runQueuedAndWait); });
  EXPECT_TRUE(testing::waitUntil([&] { return pool->state.load() == 3; }));
  EXPECT_EQ(tasksRan(), 0u);
  SetEvent(taskLog.gate.get());
  stopper.join();
  EXPECT_TRUE(stopped.load());
  EXPECT_EQ(tasksRan(), 3u);
}

TEST_F(WorkerPoolTest, DropModeFinishesRunningTasksAndDropsQueuedOnes) {
  // The waiting shutdown hands the messages on each time it has looked at
  // the pool, which shows the test that it has looked again.
  static std::atomic<int> looks{0};
  platform::setMessagePump([] { ++looks; });
  // Modes outside 0..3 count as 0.
  for (auto mode :
       {ShutdownMode::dropQueuedAndWait, static_cast<ShutdownMode>(7),
        static_cast<ShutdownMode>(-1)}) {
    SCOPED_TRACE(static_cast<int>(mode));
    ResetEvent(taskLog.gate.get());
    ResetEvent(taskLog.secondGate.get());
    taskLog.started = 0;
    taskLog.finished = 0;
    WorkerPool *pool = createPool(10, 0, std::nullopt);
    ASSERT_NE(pool, nullptr);
    // All ten busy, two of them with long tasks; five more queued.
    for (int i = 0; i < 8; ++i)
      ASSERT_TRUE(postTask(pool, gatedTask));
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(postTask(pool, secondGatedTask));
    ASSERT_TRUE(testing::waitUntil([] { return taskLog.started == 10; }));
    for (std::int32_t i = 0; i < 5; ++i)
      ASSERT_TRUE(postTask(pool, recordTask, i, i));

    std::atomic<bool> returned{false};
    std::thread stopper([&] {
      EXPECT_TRUE(shutdownPool(pool, mode, 0, 1));
      returned = true;
    });
    ASSERT_TRUE(testing::waitUntil([&] { return pool->running.load() == 0; }));
    SetEvent(taskLog.gate.get()); // the eight end and meet the queued tasks
    EXPECT_TRUE(testing::waitUntil([] { return taskLog.finished == 8; }));
    // Their workers have left; the shutdown looks twice more and waits on,
    // since two tasks still run.
    EXPECT_TRUE(
        testing::waitUntil([&] { return pool->liveThreads.load() == 2; }));
    const int seen = looks.load();
    EXPECT_TRUE(testing::waitUntil([&] { return looks.load() >= seen + 2; }));
    EXPECT_FALSE(returned.load());
    SetEvent(taskLog.secondGate.get());
    stopper.join();
    EXPECT_EQ(taskLog.finished.load(), 10);
    EXPECT_EQ(tasksRan(), 0u);
  }
  platform::setMessagePump(nullptr);
}

TEST_F(WorkerPoolTest, NoWaitModesReturnAtOnce) {
  struct Case {
    ShutdownMode mode;
    std::size_t queuedThatRun;
  };
  for (const Case c :
       {Case{ShutdownMode::dropQueued, 0}, Case{ShutdownMode::runQueued, 3}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    ResetEvent(taskLog.gate.get());
    taskLog.started = 0;
    {
      std::lock_guard lock(taskLog.mutex);
      taskLog.ran.clear();
    }
    WorkerPool *pool = createPool(1, 0, std::nullopt);
    ASSERT_NE(pool, nullptr);
    ASSERT_TRUE(postTask(pool, gatedTask));
    ASSERT_TRUE(testing::waitUntil([] { return taskLog.started == 1; }));
    for (std::int32_t i = 0; i < 3; ++i)
      ASSERT_TRUE(postTask(pool, recordTask, i, i));
    const auto start = Clock::now();
    EXPECT_TRUE(shutdownPool(pool, c.mode));
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
    const LONG records = testing::livePoolRecords();
    SetEvent(taskLog.gate.get());
    EXPECT_TRUE(testing::waitUntil(
        [&] { return testing::livePoolRecords() == records - 1; }));
    EXPECT_EQ(tasksRan(), c.queuedThatRun);
  }
}

TEST_F(WorkerPoolTest, TimedOutShutdownFailsAndThePoolStillStops) {
  WorkerPool *pool = createPool(2, 0, std::nullopt);
  ASSERT_NE(pool, nullptr);
  ASSERT_TRUE(postTask(pool, gatedTask));
  ASSERT_TRUE(testing::waitUntil([] { return taskLog.started == 1; }));
  const auto start = Clock::now();
  EXPECT_FALSE(shutdownPool(pool, ShutdownMode::dropQueuedAndWait, 100));
  EXPECT_GE(Clock::now() - start, milliseconds(100));
  // TearDown opens the gate and sees the record released.
}

std::atomic<int> unwoundTasks{0};
std::atomic<bool> spinning{false};

void unwindingTask(std::int32_t, std::int32_t) {
  struct Counts {
    ~Counts() { ++unwoundTasks; }
  } counts;
  gatedTask(0, 0);
}

// Never reaches an interruption point while `spinning` holds.
void spinningTask(std::int32_t, std::int32_t) {
  ++taskLog.started;
  while (spinning.load()) {
  }
  ++taskLog.finished;
}

TEST_F(WorkerPoolTest, EndingStopsRunningTasksAndDropsQueuedOnes) {
  unwoundTasks = 0;
  WorkerPool *pool = createPool(3, 0, std::nullopt);
  ASSERT_NE(pool, nullptr);
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(postTask(pool, unwindingTask));
  for (std::int32_t i = 0; i < 4; ++i)
    ASSERT_TRUE(postTask(pool, recordTask, i, i));
  ASSERT_TRUE(testing::waitUntil([] { return taskLog.started == 3; }));
  const auto start = Clock::now();
  EXPECT_TRUE(endPool(pool, 5000));
  EXPECT_LT(Clock::now() - start, milliseconds(1000));
  EXPECT_EQ(unwoundTasks.load(), 3);
  EXPECT_EQ(taskLog.finished.load(), 0);
  EXPECT_EQ(tasksRan(), 0u);
}

TEST_F(WorkerPoolTest, EndingIsBoundedByItsLimit) {
  EXPECT_TRUE(endPool(nullptr, 100));
  spinning = true;
  WorkerPool *pool = createPool(2, 0, std::nullopt);
  ASSERT_NE(pool, nullptr);
  ASSERT_TRUE(postTask(pool, spinningTask));
  ASSERT_TRUE(testing::waitUntil([] { return taskLog.started == 1; }));
  const auto start = Clock::now();
  EXPECT_FALSE(endPool(pool, 200));
  EXPECT_GE(Clock::now() - start, milliseconds(200));
  EXPECT_LT(Clock::now() - start, milliseconds(1500));
  // Let go, the spinning worker leaves at its next dequeue and the last
  // worker releases the record (TearDown sees it).
  spinning = false;
}

TEST_F(WorkerPoolTest, ShutdownWaitsWhilePumpingMessages) {
  static std::atomic<int> pumps{0};
  pumps = 0;
  platform::setMessagePump([] { ++pumps; });
  WorkerPool *pool = createPool(2, 1, std::nullopt);
  ASSERT_NE(pool, nullptr);
  const int afterStart = pumps.load();
  EXPECT_GE(afterStart, 2); // one pass after each worker was started
  ASSERT_TRUE(postTask(pool, gatedTask));
  ASSERT_TRUE(testing::waitUntil([] { return taskLog.started == 1; }));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    stopped = shutdownPool(pool, ShutdownMode::runQueuedAndWait, 0, 1);
  });
  // Held up by the task, the shutdown hands the messages on as it waits.
  EXPECT_TRUE(
      testing::waitUntil([&] { return pumps.load() > afterStart + 1; }));
  SetEvent(taskLog.gate.get());
  stopper.join();
  EXPECT_TRUE(stopped.load());
  platform::setMessagePump(nullptr);
}

TEST_F(WorkerPoolTest, StartUpWaitIsBoundedAndLateWorkersJoin) {
  // With every worker late the wait gives up after 10 x 10 + 1000 ms; the
  // late workers then find the pool gone and release its record.
  testing::holdNextWorkers(10);
  auto start = Clock::now();
  EXPECT_EQ(createPool(10, 0, std::nullopt), nullptr);
  auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, milliseconds(1090));
  EXPECT_LT(elapsed, milliseconds(2400));
  EXPECT_EQ(testing::livePoolRecords(), baseline_ + 1); // held by the late
  testing::releaseHeldWorkers();
  EXPECT_TRUE(testing::waitUntil(
      [this] { return testing::livePoolRecords() == baseline_; }));

  // With one late worker the pool starts with the others.
  testing::holdNextWorkers(1);
  start = Clock::now();
  WorkerPool *pool = createPool(3, 0, std::nullopt);
  elapsed = Clock::now() - start;
  ASSERT_NE(pool, nullptr);
  EXPECT_GE(elapsed, milliseconds(1020));
  EXPECT_EQ(pool->liveThreads.load(), 2);
  testing::releaseHeldWorkers();
  EXPECT_TRUE(
      testing::waitUntil([pool] { return pool->liveThreads.load() == 3; }));
  for (std::int32_t i = 0; i < 6; ++i)
    ASSERT_TRUE(postTask(pool, recordTask, i, i));
  EXPECT_TRUE(shutdownPool(pool, ShutdownMode::runQueuedAndWait));
  EXPECT_EQ(tasksRan(), 6u);

  // A worker that joins while a shutdown waits does not hold it up.
  testing::holdNextWorkers(1);
  pool = createPool(2, 0, std::nullopt);
  ASSERT_NE(pool, nullptr);
  ASSERT_TRUE(postTask(pool, gatedTask));
  ASSERT_TRUE(testing::waitUntil([] { return taskLog.started == 1; }));
  std::atomic<bool> stopped{false};
  std::thread stopper([&] {
    stopped = shutdownPool(pool, ShutdownMode::runQueuedAndWait, 8000);
  });
  EXPECT_TRUE(testing::waitUntil([&] { return pool->state.load() == 3; }));
  testing::releaseHeldWorkers();
  EXPECT_TRUE(
      testing::waitUntil([] { return testing::heldWorkersJoined() == 1; }));
  SetEvent(taskLog.gate.get());
  stopper.join();
  EXPECT_TRUE(stopped.load());

  // Normally ten workers are up long before the bound.
  start = Clock::now();
  pool = createPool(10, 0, std::nullopt);
  ASSERT_NE(pool, nullptr);
  EXPECT_LT(Clock::now() - start, milliseconds(1100));
  EXPECT_TRUE(shutdownPool(pool));
}

} // namespace
} // namespace fotoloom
