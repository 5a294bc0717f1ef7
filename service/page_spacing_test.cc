/*
 * Drives the pacing with a virtual clock, so that minutes pass at once and the recorded sleeps can
 * be compared exactly. Two tests let time move on in one thread; the last one holds it still while
 * many threads compete for turns.
 */
#include "service/page_spacing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "testing/virtual_pacer.h"

namespace fotoloom {
namespace {

using testing::VirtualPacer;

TEST(PageSpacing, OffUntilThrottledThenOneTurnPerInterval) {
  VirtualPacer clock;
  PageSpacing pacing;
  for (int i = 0; i < 3; ++i) {
    pacing.waitForTurn(clock);
  }
  EXPECT_TRUE(clock.sleeps().empty());

  pacing.throttled(clock);
  pacing.waitForTurn(clock); // the first turn is now
  pacing.waitForTurn(clock);
  pacing.waitForTurn(clock);
  // Both waits are 1,000 only because the first sleep moved the clock on; a clock standing still
  // would give 1,000 and 2,000.
  EXPECT_EQ(clock.sleeps(), (std::vector<DWORD>{1'000, 1'000}));
  // A request that comes later than its turn goes at once.
  clock.advanceBy(5'000);
  pacing.waitForTurn(clock);
  EXPECT_EQ(clock.sleeps().size(), 2u);
}

TEST(PageSpacing, IntervalDoublesToTenSecondsAndHalvesEachQuietMinute) {
  VirtualPacer clock;
  PageSpacing pacing;
  std::vector<DWORD> intervals;
  for (int i = 0; i < 6; ++i) {
    pacing.throttled(clock);
    intervals.push_back(pacing.intervalMs(clock));
  }
  EXPECT_EQ(intervals,
            (std::vector<DWORD>{1'000, 2'000, 4'000, 8'000, 10'000, 10'000}));
  clock.advanceBy(59'999);
  EXPECT_EQ(pacing.intervalMs(clock), 10'000u);
  clock.advanceBy(1);
  EXPECT_EQ(pacing.intervalMs(clock), 5'000u);
  clock.advanceBy(30'000);
  // Only 30 s have passed since the halving, so the 5,000 doubles back to 10,000.
  pacing.throttled(clock); // the quiet minute starts again
  EXPECT_EQ(pacing.intervalMs(clock), 10'000u);
  clock.advanceBy(59'000);
  EXPECT_EQ(pacing.intervalMs(clock), 10'000u);
  // Two quiet minutes at once, then below 1 s: off.
  clock.advanceBy(61'000);
  // 59 s and 61 s make two full minutes since that throttle: 10,000 to 5,000 to 2,500.
  EXPECT_EQ(pacing.intervalMs(clock), 2'500u);
  clock.advanceBy(120'000);
  // Two more halvings: 1,250, then 625, which switches pacing off.
  EXPECT_EQ(pacing.intervalMs(clock), 0u);
  pacing.waitForTurn(clock);
  pacing.waitForTurn(clock);
  EXPECT_TRUE(clock.sleeps().empty());
  pacing.throttled(clock);
  EXPECT_EQ(pacing.intervalMs(clock), 1'000u);
}

// Ten workers asking at the same moment get ten different turns.
TEST(PageSpacing, TurnsAreHandedOutOneByOneAcrossThreads) {
  // With the clock frozen, a worker's sleep equals the distance of its turn, so two workers given
  // the same turn would show up as equal sleeps.
  VirtualPacer clock(1000, /*advance=*/false);
  PageSpacing pacing;
  pacing.throttled(clock);
  std::vector<std::thread> workers;
  for (int i = 0; i < 10; ++i) {
    workers.emplace_back([&] { pacing.waitForTurn(clock); });
  }
  for (std::thread &worker : workers) {
    worker.join();
  }
  std::vector<DWORD> sleeps = clock.sleeps();
  // Threads record their sleeps in any order.
  std::sort(sleeps.begin(), sleeps.end());
  std::vector<DWORD> expected;
  // Starts at 1 because the first turn is immediate and records no sleep, which leaves nine.
  for (DWORD turn = 1; turn < 10; ++turn) {
    expected.push_back(turn * 1'000);
  }
  EXPECT_EQ(sleeps, expected);
}

} // namespace
} // namespace fotoloom
