#include "work/pause_and_lock.h"

#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel.h"
#include "platform/message_pump.h"

namespace fotoloom {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// A clock of its own: each sleep advances the tick count by its length
// plus `overshoot`, each message pass by `pumpCost`. Records the sleeps and
// checks that every sleep is followed by exactly one message pass.
class RecordingPacer : public Pacer {
public:
  RecordingPacer(DWORD start, DWORD overshoot, DWORD pumpCost)
      : tick_(start), overshoot_(overshoot), pumpCost_(pumpCost) {}

  void sleep(DWORD ms) override {
    EXPECT_EQ(pumpsOwed_, 0) << "two sleeps without a message pass";
    sleeps.push_back(ms);
    tick_ += ms + overshoot_;
    pumpsOwed_ = 1;
  }
  DWORD wait(HANDLE, DWORD) override {
    ADD_FAILURE() << "the pause does not wait on handles";
    return WAIT_FAILED;
  }
  DWORD tickCount() override { return tick_; }
  void processPendingMessages() override {
    EXPECT_EQ(pumpsOwed_, 1) << "a message pass without a sleep before it";
    pumpsOwed_ = 0;
    tick_ += pumpCost_;
  }

  std::vector<DWORD> sleeps;
  int pumpsOwed() const { return pumpsOwed_; }

private:
  DWORD tick_;
  DWORD overshoot_;
  DWORD pumpCost_;
  int pumpsOwed_ = 0;
};

std::vector<DWORD> slicesThen(int slices, DWORD remainder) {
  std::vector<DWORD> sleeps(slices, 15);
  if (remainder > 0)
    sleeps.push_back(remainder);
  return sleeps;
}

TEST(ResponsiveSleepTest, SlicesTheTimeAndEndsWhenTheClockSaysSo) {
  struct Case {
    const char *name;
    std::int32_t ms;
    DWORD start;
    DWORD overshoot;
    DWORD pumpCost;
    std::vector<DWORD> sleeps;
  };
  const Case cases[] = {
      {"0", 0, 1000, 0, 0, {0}},
      {"14", 14, 1000, 0, 0, {14}},
      {"negative", -5, 1000, 0, 0, {0}},
      {"15", 15, 1000, 0, 0, {15}},
      {"500 exact sleeps", 500, 1000, 0, 0, slicesThen(33, 5)},
      // 32 slices of 16 ms reach 500: no remainder.
      {"500 with overshoot", 500, 1000, 1, 0, slicesThen(32, 0)},
      // Slow message handling counts towards the time.
      {"30 with slow messages", 30, 1000, 0, 20, slicesThen(1, 0)},
      // Passing 2^31: the signed difference is far off, full course.
      {"500 past 2^31", 500, 0x7FFFFFF0u, 1, 0, slicesThen(33, 5)},
      // Passing 2^32 is an ordinary signed difference.
      {"500 past 2^32", 500, 0xFFFFFFF0u, 1, 0, slicesThen(32, 0)},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPacer pacer(c.start, c.overshoot, c.pumpCost);
    responsiveSleep(c.ms, pacer);
    EXPECT_EQ(pacer.sleeps, c.sleeps);
    EXPECT_EQ(pacer.pumpsOwed(), 0);
  }
}

std::atomic<int> pumpCalls{0};
void countingPump() { ++pumpCalls; }

TEST(ResponsiveSleepTest, RealPauseHandlesMessagesAfterEverySleep) {
  platform::setMessagePump(countingPump);
  pumpCalls = 0;
  auto start = Clock::now();
  responsiveSleep(500);
  auto elapsed = Clock::now() - start;
  EXPECT_GE(elapsed, milliseconds(490));
  EXPECT_LT(elapsed, milliseconds(5000));
  EXPECT_GE(pumpCalls.load(), 1);
  EXPECT_LE(pumpCalls.load(), 34);

  // Moved so that it passes 2^31 during the pause: the full 33 slices and
  // the remainder, each followed by a message pass.
  platform::testing::setTickCountOffset(0);
  platform::testing::setTickCountOffset(0x80000000u - 100 - GetTickCount());
  pumpCalls = 0;
  start = Clock::now();
  responsiveSleep(500);
  elapsed = Clock::now() - start;
  platform::testing::setTickCountOffset(0);
  EXPECT_EQ(pumpCalls.load(), 34);
  EXPECT_GE(elapsed, milliseconds(500));
  platform::setMessagePump(nullptr);
}

TEST(LockHelpersTest, NullHandlesGiveFalseAndDoNothing) {
  EXPECT_FALSE(waitMutex(nullptr));
  EXPECT_FALSE(waitMutex(nullptr, 10));
  EXPECT_FALSE(releaseMutex(nullptr));
  EXPECT_FALSE(stopThread(nullptr));
  EXPECT_FALSE(closeHandleSafe(nullptr));
}

TEST(LockHelpersTest, WaitMutexIsTrueOnlyForANormalTake) {
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_NE(mutex, nullptr);
  EXPECT_TRUE(waitMutex(mutex));
  std::thread other([mutex] {
    EXPECT_FALSE(waitMutex(mutex, 20)); // timed out
    EXPECT_FALSE(releaseMutex(mutex));  // not the owner
  });
  other.join();
  EXPECT_TRUE(releaseMutex(mutex));
  EXPECT_FALSE(releaseMutex(mutex));

  std::thread abandoning([mutex] { EXPECT_TRUE(waitMutex(mutex)); });
  abandoning.join();
  EXPECT_FALSE(waitMutex(mutex)); // abandoned, but now owned
  EXPECT_TRUE(releaseMutex(mutex));

  EXPECT_TRUE(closeHandleSafe(mutex));
  EXPECT_FALSE(closeHandleSafe(mutex));
  EXPECT_FALSE(waitMutex(mutex)); // failed wait
}

DWORD sleepLong(LPVOID) {
  Sleep(60000);
  return 1;
}

TEST(LockHelpersTest, StopThreadEndsTheThreadBeforeReturning) {
  HANDLE thread = CreateThread(nullptr, 0, sleepLong, nullptr, 0, nullptr);
  ASSERT_NE(thread, nullptr);
  const auto start = Clock::now();
  EXPECT_TRUE(stopThread(thread));
  EXPECT_LT(Clock::now() - start, milliseconds(kStopWaitMs));
  EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_OBJECT_0);
  DWORD code = 1;
  GetExitCodeThread(thread, &code);
  EXPECT_EQ(code, 0u);
  // A thread that has ended: no effect, still true.
  EXPECT_TRUE(stopThread(thread));
  EXPECT_TRUE(closeHandleSafe(thread));
  EXPECT_FALSE(stopThread(thread));
}

TEST(AtomicCounterTest, ExchangeAndIncrementFromManyThreads) {
  std::atomic<std::int32_t> counter{7};
  EXPECT_EQ(atomicExchange(counter, 0), 7);
  EXPECT_EQ(atomicIncrement(counter), 1);
  atomicExchange(counter, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i)
        atomicIncrement(counter);
    });
  for (auto &thread : threads)
    thread.join();
  EXPECT_EQ(counter.load(), 8000);
}

} // namespace
} // namespace fotoloom
