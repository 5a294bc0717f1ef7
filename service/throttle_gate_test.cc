#include "service/throttle_gate.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "testing/virtual_pacer.h"

namespace fotoloom {
namespace {

using testing::VirtualPacer;

JitterSource middle() {
  return [] { return 0.5; };
}

// Passes the gate at once or fails the test.
std::uint64_t pass(ThrottleGate &gate) {
  std::uint64_t epoch = 99;
  EXPECT_TRUE(gate.tryPass(epoch));
  return epoch;
}

TEST(ThrottleGate, StreakGrowsWithNewThrottlesAndEndsWithAnAnswer) {
  // Starts just before the tick count wraps, so the waits cross it.
  VirtualPacer clock(0xFFFFF000u);
  ThrottleGate gate(clock, middle());
  EXPECT_EQ(gate.remainingMs(), 0u);

  std::uint64_t first = pass(gate);
  EXPECT_TRUE(gate.reportThrottled(first, std::nullopt));
  EXPECT_EQ(gate.remainingMs(), 30'000u);
  std::uint64_t ignored = 0;
  EXPECT_FALSE(gate.tryPass(ignored));
  // A reply to a request sent before the closing is of the same wave.
  EXPECT_FALSE(gate.reportThrottled(first, std::nullopt));
  EXPECT_EQ(gate.remainingMs(), 30'000u);
  clock.advanceBy(10'000);
  EXPECT_EQ(gate.remainingMs(), 20'000u);
  // ... but its Retry-After is honoured.
  EXPECT_FALSE(gate.reportThrottled(first, 45'000));
  EXPECT_EQ(gate.remainingMs(), 45'000u);
  gate.reportAnswered(first); // too old to end the streak

  gate.waitUntilOpen();
  EXPECT_EQ(clock.sleeps(), std::vector<DWORD>{45'000});
  const std::uint64_t second = pass(gate);
  EXPECT_TRUE(gate.reportThrottled(second, std::nullopt));
  EXPECT_EQ(gate.remainingMs(), 60'000u);
  gate.waitUntilOpen();

  gate.reportAnswered(pass(gate));
  EXPECT_TRUE(gate.reportThrottled(pass(gate), std::nullopt));
  EXPECT_EQ(gate.remainingMs(), 30'000u);
  EXPECT_EQ(gate.epoch(), 3u);
}

// Ten workers whose requests all went out before the first throttling reply
// came back: the gate closes once, for the first wait, and nobody passes
// before it opens.
TEST(ThrottleGate, AWaveClosesTheGateOnceForEveryone) {
  constexpr int kWorkers = 10;
  constexpr DWORD kStart = 5'000;
  VirtualPacer clock(kStart);
  ThrottleGate gate(clock, middle());
  std::latch allSent(kWorkers);
  std::vector<DWORD> passedAt(kWorkers);
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&, i] {
      gate.waitUntilOpen();
      const std::uint64_t epoch = pass(gate);
      allSent.arrive_and_wait();
      gate.reportThrottled(epoch, std::nullopt);
      std::uint64_t again = 0;
      do {
        gate.waitUntilOpen();
      } while (!gate.tryPass(again));
      passedAt[i] = clock.tickCount();
      EXPECT_EQ(again, 1u);
    });
  }
  for (std::thread &worker : workers) {
    worker.join();
  }
  EXPECT_EQ(gate.epoch(), 1u);
  for (const DWORD tick : passedAt) {
    EXPECT_EQ(tick, kStart + 30'000);
  }
}

} // namespace
} // namespace fotoloom
