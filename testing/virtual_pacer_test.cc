// The virtual clock led by some threads: the others' sleeps end only when
// the leaders' pauses have moved the clock to their end.
#include "testing/virtual_pacer.h"
#include "testing/wait.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace fotoloom::testing {
namespace {

constexpr DWORD kStart = 1000;
constexpr DWORD kThrottleMs = 30'000;
constexpr DWORD kStepMs = 500;

TEST(VirtualPacerLed, AFollowersSleepLastsUntilTheLeadersPausesReachItsEnd) {
  VirtualPacer pacer(kStart, VirtualPacer::Movers::leaders);
  Rendezvous reading(1);
  std::atomic<bool> woke{false};
  std::thread follower([&] {
    pacer.tickCount();
    reading.countDown();
    pacer.sleep(kThrottleMs);
    woke = true;
  });
  reading.wait();
  // Each of the leader's steps is a turn within the follower's sleep, as a
  // download's progress reports are within a worker's throttle wait.
  for (DWORD moved = 0; moved + kStepMs < kThrottleMs; moved += kStepMs) {
    pacer.sleep(kStepMs);
    EXPECT_FALSE(woke) << "after " << moved + kStepMs << " ms";
  }
  pacer.sleep(kStepMs);
  follower.join();
  EXPECT_TRUE(woke);
  // The follower's sleep itself moved the clock no further.
  EXPECT_EQ(pacer.tickCount(), kStart + kThrottleMs);
}

TEST(VirtualPacerLed, AThreadWithALeadMovesTheClockItself) {
  VirtualPacer pacer(kStart, VirtualPacer::Movers::leaders);
  std::thread job([&] {
    const VirtualPacer::Lead lead(pacer);
    pacer.sleep(kThrottleMs);
  });
  job.join();
  EXPECT_EQ(pacer.tickCount(), kStart + kThrottleMs);
}

} // namespace
} // namespace fotoloom::testing
