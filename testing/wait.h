// Waiting in a test for a condition that another thread brings about.
//
// Threads: any thread.
#pragma once

#include <chrono>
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

} // namespace fotoloom::testing
