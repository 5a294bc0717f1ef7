#include "service/throttle_gate.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "testing/virtual_pacer.h"
#include "testing/wait.h"

namespace fotoloom {
namespace {

using testing::Rendezvous;
using testing::VirtualPacer;

JitterSource middle() {
  return [] { return 0.5; };
}

// Passes the gate at once or fails the test.
std::uint64_t pass(ThrottleGate &gate, Pacer &clock) {
  std::uint64_t epoch = 99;
  EXPECT_TRUE(gate.tryPass(clock, epoch));
  return epoch;
}

TEST(ThrottleGate, StreakGrowsWithNewThrottlesAndEndsWithAnAnswer) {
  // Starts just before the tick count wraps, so the waits cross it.
  VirtualPacer clock(0xFFFFF000u);
  ThrottleGate gate(middle());
  EXPECT_EQ(gate.remainingMs(clock), 0u);

  std::uint64_t first = pass(gate, clock);
  EXPECT_TRUE(gate.reportThrottled(clock, first, std::nullopt));
  EXPECT_EQ(gate.remainingMs(clock), 30'000u);
  std::uint64_t ignored = 0;
  EXPECT_FALSE(gate.tryPass(clock, ignored));
  // A reply to a request sent before the closing is of the same wave.
  EXPECT_FALSE(gate.reportThrottled(clock, first, std::nullopt));
  EXPECT_EQ(gate.remainingMs(clock), 30'000u);
  clock.advanceBy(10'000);
  EXPECT_EQ(gate.remainingMs(clock), 20'000u);
  // ... but its Retry-After is honoured.
  EXPECT_FALSE(gate.reportThrottled(clock, first, 45'000));
  EXPECT_EQ(gate.remainingMs(clock), 45'000u);
  gate.reportAnswered(first); // too old to end the streak

  gate.waitUntilOpen(clock);
  EXPECT_EQ(clock.sleeps(), std::vector<DWORD>{45'000});
  const std::uint64_t second = pass(gate, clock);
  EXPECT_TRUE(gate.reportThrottled(clock, second, std::nullopt));
  EXPECT_EQ(gate.remainingMs(clock), 60'000u);
  gate.waitUntilOpen(clock);

  gate.reportAnswered(pass(gate, clock));
  EXPECT_TRUE(gate.reportThrottled(clock, pass(gate, clock), std::nullopt));
  EXPECT_EQ(gate.remainingMs(clock), 30'000u);
  EXPECT_EQ(gate.epoch(), 3u);
}

// Ten workers whose requests all went out before the first throttling reply
// came back: the gate closes once, for the first wait, and nobody passes
// before it opens.
TEST(ThrottleGate, AWaveClosesTheGateOnceForEveryone) {
  constexpr int kWorkers = 10;
  constexpr DWORD kStart = 5'000;
  VirtualPacer clock(kStart);
  ThrottleGate gate(middle());
  Rendezvous allSent(kWorkers);
  std::vector<DWORD> passedAt(kWorkers);
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&, i] {
      gate.waitUntilOpen(clock);
      const std::uint64_t epoch = pass(gate, clock);
      allSent.arriveAndWait();
      gate.reportThrottled(clock, epoch, std::nullopt);
      std::uint64_t again = 0;
      do {
        gate.waitUntilOpen(clock);
      } while (!gate.tryPass(clock, again));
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
