// Waiting in a test for a condition that another thread brings about.
//
// Threads: any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace fotoloom::testing {

// Polls `condition` until it holds, for at most `limit` (a safety net: the
// other side normally gets there within moments). Answers whether it held.
template <class Condition>
bool waitUntil(Condition condition,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end)
      return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A count of arrivals that threads wait on, as std::latch is, but on a
// mutex and a condition variable: the Windows build's std::latch (atomic
// waits without a futex) can miss a wake-up under load and hang a test.
//
// Threads: any number at once.
class Rendezvous {
public:
  explicit Rendezvous(int expected) : left_(expected) {}

  // One arrival; wakes the waiters when it is the last.
  void countDown() {
    std::lock_guard lock(mutex_);
    if (left_ > 0 && --left_ == 0)
      reached_.notify_all();
  }
  // Waits until every expected arrival has come.
  void wait() {
    std::unique_lock lock(mutex_);
    reached_.wait(lock, [this] { return left_ == 0; });
  }
  void arriveAndWait() {
    countDown();
    wait();
  }

private:
  std::mutex mutex_;
  std::condition_variable reached_;
  int left_; // guarded by mutex_
};

} // namespace fotoloom::testing
