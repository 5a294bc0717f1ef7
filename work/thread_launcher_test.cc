#include "work/thread_launcher.h"

#include <atomic>
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "platform/message_pump.h"
#include "work/kernel_handle.h"

namespace fotoloom {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(ThreadStackSizeTest, RoundsAsTheLauncherPromises) {
  struct Case {
    std::optional<std::int32_t> asked;
    SIZE_T given;
  };
  // Sizes are compared as signed numbers, so -5 and INT32_MIN count as below 8192 and give 8192,
  // not a huge size. 12289 drops to 12288, which is 3 x 4096, and INT32_MAX drops to 2^31 - 4096 =
  // 2147479552.
  const Case cases[] = {
      {std::nullopt, 0},
      {0, 0},
      {1, 8192},
      {-5, 8192},
      {8191, 8192},
      {8192, 8192},
      {10000, 8192},
      {12288, 12288},
      {12289, 12288},
      {INT32_MIN, 8192},
      {INT32_MAX, 2147479552},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.asked.value_or(-999999));
    EXPECT_EQ(threadStackSize(c.asked), c.given);
  }
}

// A wait that ends the thread after `endsAfter` calls (never when 0) and
// records every wait and message pass in order ("w<ms>" and "p").
class RecordingPacer : public Pacer {
public:
  explicit RecordingPacer(int endsAfter) : endsAfter_(endsAfter) {}
  void sleep(DWORD) override { ADD_FAILURE() << "the wait does not sleep"; }
  DWORD wait(HANDLE, DWORD ms) override {
    log.push_back("w" + std::to_string(ms));
    // The count is raised before the comparison, so it starts at 1 and an endsAfter_ of 0 never
    // matches: every wait then times out.
    return ++waits_ == endsAfter_ ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
  }
  DWORD tickCount() override { return 0; }
  void processPendingMessages() override { log.push_back("p"); }
  std::vector<std::string> log;

private:
  int endsAfter_;
  int waits_ = 0;
};

// The log expected from a pumped wait with a limit: the remainder first, then a message pass
// before each full slice. sliced(10, 2) gives w10, p, w15, p, w15.
std::vector<std::string> sliced(DWORD first, int slices) {
  std::vector<std::string> log{"w" + std::to_string(first)};
  for (int i = 0; i < slices; ++i) {
    log.push_back("p");
    log.push_back("w15");
  }
  return log;
}

TEST(WaitForThreadTest, CutsPumpedWaitsIntoSlices) {
  const std::string infinite = "w" + std::to_string(INFINITE);
  struct Case {
    const char *name;
    std::optional<std::int32_t> timeoutMs;
    bool pump;
    int endsAfter;
    std::vector<std::string> log;
    DWORD result;
  };
  // 100 ms splits into 100 mod 15 = 10 and 100 div 15 = 6 slices, and 15 ms into a wait of 0 and
  // one slice. When the third wait reports the end, the log stops there, with no message pass
  // after it. Negative limits must behave like an omitted one.
  const Case cases[] = {
      {"100 pumped", 100, true, 0, sliced(10, 6), WAIT_TIMEOUT},
      {"10 pumped", 10, true, 0, sliced(10, 0), WAIT_TIMEOUT},
      {"15 pumped", 15, true, 0, sliced(0, 1), WAIT_TIMEOUT},
      {"100 pumped, ends in slice 2", 100, true, 3, sliced(10, 2),
       WAIT_OBJECT_0},
      {"omitted pumped",
       std::nullopt,
       true,
       3,
       {"w15", "p", "w15", "p", "w15"},
       WAIT_OBJECT_0},
      {"-1 pumped", -1, true, 2, {"w15", "p", "w15"}, WAIT_OBJECT_0},
      {"-40 pumped", -40, true, 2, {"w15", "p", "w15"}, WAIT_OBJECT_0},
      {"100 unpumped", 100, false, 0, {"w100"}, WAIT_TIMEOUT},
      {"omitted unpumped", std::nullopt, false, 1, {infinite}, WAIT_OBJECT_0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RecordingPacer pacer(c.endsAfter);
    // The null handle is enough here because RecordingPacer ignores it.
    EXPECT_EQ(waitForThread(nullptr, c.timeoutMs, c.pump, pacer), c.result);
    EXPECT_EQ(pacer.log, c.log);
  }
}

struct Probe {
  HANDLE release = nullptr; // the thread waits for it when set
  DWORD exitCode = 0;
  std::atomic<bool> ran{false};
  std::atomic<DWORD> id{0};
  std::atomic<SIZE_T> stackSize{0};
};

DWORD probeEntry(LPVOID parameter) {
  auto &probe = *static_cast<Probe *>(parameter);
  probe.ran = true;
  probe.id = GetCurrentThreadId();
  probe.stackSize = platform::testing::currentThreadStackSize();
  if (probe.release != nullptr)
    WaitForSingleObject(probe.release, INFINITE);
  return probe.exitCode;
}

std::atomic<int> pumpCalls{0};
// Set by a test whose thread waits for the wait's first message pass.
HANDLE pumpReleases = nullptr;
// Runs on the thread that waits inside startThread. Setting the event again on later passes
// changes nothing, as it is manual-reset.
void countingPump() {
  ++pumpCalls;
  if (pumpReleases != nullptr)
    SetEvent(pumpReleases);
}

class StartThreadTest : public ::testing::Test {
protected:
  void SetUp() override {
    pumpCalls = 0;
    platform::setMessagePump(countingPump);
    probe_.release = release_.get();
  }
  void TearDown() override {
    platform::setMessagePump(nullptr);
    pumpReleases = nullptr;
    SetEvent(release_.get());
  }
  UniqueHandle release_ = makeManualResetEvent();
  Probe probe_;
  HANDLE garbage_ = reinterpret_cast<HANDLE>(0x1234);
};

TEST_F(StartThreadTest, NoWaitHandsTheHandleToTheCaller) {
  HANDLE handle = garbage_;
  DWORD id = 0;
  EXPECT_TRUE(startThread(probeEntry, &probe_, &handle, 0, 0, std::nullopt,
                          nullptr, 0, std::nullopt, &id));
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(handle, garbage_);
  SetEvent(probe_.release);
  EXPECT_EQ(WaitForSingleObject(handle, 10000), WAIT_OBJECT_0);
  EXPECT_EQ(probe_.id.load(), id);
  EXPECT_TRUE(CloseHandle(handle));
}

TEST_F(StartThreadTest, CompletedWaitGivesTheExitCodeAndClosesTheHandle) {
  probe_.exitCode = 31;
  // Manual-reset, so this one call releases the threads of both rounds below.
  SetEvent(probe_.release);
  for (std::int32_t pump : {0, 1}) {
    SCOPED_TRACE(pump);
    HANDLE handle = garbage_;
    DWORD code = 0;
    EXPECT_TRUE(startThread(probeEntry, &probe_, &handle, 0, 1, std::nullopt,
                            &code, pump));
    EXPECT_EQ(code, 31u);
    EXPECT_EQ(handle, nullptr);
  }
  // A thread that ends within the limit, released by the first message pass
  // so that the wait has to pump while it runs.
  ResetEvent(probe_.release);
  // The thread now blocks until countingPump runs. With 5000 ms the first wait is 5000 mod 15 = 5
  // ms, and the message pass after it releases the thread.
  pumpReleases = probe_.release;
  pumpCalls = 0;
  DWORD code = 0;
  HANDLE handle = garbage_;
  EXPECT_TRUE(startThread(probeEntry, &probe_, &handle, 0, 1, 5000, &code, 1));
  EXPECT_EQ(code, 31u);
  EXPECT_EQ(handle, nullptr);
  EXPECT_GE(pumpCalls.load(), 1);
}

TEST_F(StartThreadTest, PumpedWaitThatTimesOutHandsTheRunningThreadOver) {
  struct Case {
    std::int32_t timeoutMs;
    int pumps;
  };
  for (const Case c : {Case{100, 6}, Case{10, 0}}) {
    SCOPED_TRACE(c.timeoutMs);
    pumpCalls = 0;
    HANDLE handle = garbage_;
    DWORD code = 99;
    const auto start = Clock::now();
    EXPECT_TRUE(
        startThread(probeEntry, &probe_, &handle, 0, 1, c.timeoutMs, &code, 1));
    EXPECT_GE(Clock::now() - start, milliseconds(c.timeoutMs));
    EXPECT_EQ(pumpCalls.load(), c.pumps);
    EXPECT_EQ(code, 99u); // untouched: the wait did not complete
    ASSERT_NE(handle, nullptr);
    ASSERT_NE(handle, garbage_);
    const UniqueHandle thread(handle);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_TIMEOUT);
    EXPECT_TRUE(stopAndJoin(thread.get(), 10000));
  }
}

TEST_F(StartThreadTest, UnpumpedTimedOutWaitClosesTheHandleWhenNotWanted) {
  // Nobody holds the thread's handle, so its probe outlives the test.
  static Probe unheld;
  static const UniqueHandle release = makeManualResetEvent();
  unheld.release = release.get();
  const auto start = Clock::now();
  EXPECT_TRUE(startThread(probeEntry, &unheld, nullptr, 0, 1, 30));
  EXPECT_GE(Clock::now() - start, milliseconds(30));
  EXPECT_EQ(pumpCalls.load(), 0);
  SetEvent(release.get());
}

TEST_F(StartThreadTest, SuspendedThreadIsNeverWaitedFor) {
  HANDLE handle = garbage_;
  const auto start = Clock::now();
  EXPECT_TRUE(startThread(probeEntry, &probe_, &handle, 1, 1));
  EXPECT_LT(Clock::now() - start, milliseconds(2000));
  ASSERT_NE(handle, garbage_);
  ASSERT_NE(handle, nullptr);
  const UniqueHandle thread(handle);
  EXPECT_FALSE(probe_.ran.load());
  SetEvent(probe_.release);
  EXPECT_EQ(ResumeThread(thread.get()), 1u);
  EXPECT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
  EXPECT_TRUE(probe_.ran.load());
}

TEST_F(StartThreadTest, SuspendedWithoutHandleOutIsClosedAndStillTrue) {
  static Probe neverRuns; // outlives the test: the thread is never resumed
  EXPECT_TRUE(startThread(probeEntry, &neverRuns, nullptr, 1, 1));
  EXPECT_FALSE(neverRuns.ran.load());
}

TEST_F(StartThreadTest, GivesTheThreadTheRoundedStackSize) {
  SetEvent(probe_.release);
  // 2 MiB + 5000 is not a multiple of 4096 and rounds down to 2 MiB + 4096. The check below is a
  // lower bound, so a larger reported stack passes too.
  const std::int32_t asked = 2 * 1024 * 1024 + 5000;
  ASSERT_TRUE(startThread(probeEntry, &probe_, nullptr, 0, 1, std::nullopt,
                          nullptr, 0, asked));
  EXPECT_GE(probe_.stackSize.load(), SIZE_T{2 * 1024 * 1024 + 4096});
}

TEST_F(StartThreadTest, FailedCreationClearsHandleOut) {
  HANDLE handle = garbage_;
  // A null routine serves as the creation that fails.
  EXPECT_FALSE(startThread(nullptr, nullptr, &handle));
  EXPECT_EQ(handle, nullptr);
}

} // namespace
} // namespace fotoloom
