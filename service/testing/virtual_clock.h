// A Pacer with a clock of its own for the tests of waits and retries: no
// test sleeps for real.
//
// With `advance` set, a sleep moves the clock to at least the moment the
// sleeper meant to wake: its own last reading of the clock plus the time
// asked for (as if no time passed between reading and sleeping), so that
// threads sleeping until the same moment move the clock once; without, the
// clock stands still and sleeps are only recorded.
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
      : tick_(start), advance_(advance) {
    seen().clock = nullptr; // an earlier clock may have had this address
  }

  void sleep(DWORD ms) override {
    DWORD now = tick_.load();
    const DWORD from = seen().clock == this ? seen().tick : now;
    seen().clock = nullptr;
    {
      std::lock_guard lock(mutex_);
      sleeps_.push_back(ms);
    }
    if (!advance_) {
      return;
    }
    const DWORD target = from + ms;
    while (static_cast<std::int32_t>(target - now) > 0 &&
           !tick_.compare_exchange_weak(now, target)) {
    }
  }
  DWORD wait(HANDLE, DWORD) override {
    ADD_FAILURE() << "no handle waits expected";
    return WAIT_FAILED;
  }
  DWORD tickCount() override {
    const DWORD now = tick_.load();
    seen() = {this, now};
    return now;
  }
  void processPendingMessages() override {}

  void advanceBy(DWORD ms) {
    tick_ += ms;
    seen().clock = nullptr;
  }
  std::vector<DWORD> sleeps() {
    std::lock_guard lock(mutex_);
    return sleeps_;
  }

private:
  // The calling thread's last reading.
  struct Reading {
    const VirtualClock *clock = nullptr;
    DWORD tick = 0;
  };
  static Reading &seen() {
    thread_local Reading reading;
    return reading;
  }

  std::atomic<DWORD> tick_;
  const bool advance_;
  std::mutex mutex_;
  std::vector<DWORD> sleeps_; // guarded by mutex_
};

} // namespace fotoloom::testing
