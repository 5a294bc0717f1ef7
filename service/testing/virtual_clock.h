// A Pacer with a clock of its own for the tests of waits and retries: no
// test sleeps for real.
//
// With `advance` set, a sleep moves the clock to at least the time the
// sleeper asked to wake, so threads that sleep until the same moment move
// it once; without, the clock stands still and sleeps are only recorded.
//
// Threads: any number at once.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "work/pacer.h"

namespace fotoloom::testing {

class VirtualClock : public Pacer {
public:
  explicit VirtualClock(DWORD start = 1000, bool advance = true)
      : tick_(start), advance_(advance) {}

  void sleep(DWORD ms) override {
    DWORD now = tick_.load();
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(ms);
    }
    if (!advance_) {
      return;
    }
    const DWORD target = now + ms;
    while (static_cast<std::int32_t>(target - now) > 0 &&
           !tick_.compare_exchange_weak(now, target)) {
    }
  }
  DWORD wait(HANDLE, DWORD) override {
    ADD_FAILURE() << "no handle waits expected";
    return WAIT_FAILED;
  }
  DWORD tickCount() override { return tick_.load(); }
  void processPendingMessages() override {}

  void advanceBy(DWORD ms) { tick_ += ms; }
  std::vector<DWORD> sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

private:
  std::atomic<DWORD> tick_;
  const bool advance_;
  std::mutex mutex_;
  std::vector<DWORD> sleeps_; // guarded by mutex_
};

} // namespace fotoloom::testing
