// VirtualPacer: a Pacer whose clock moves only when someone pauses, so that
// tests of the jobs run without waiting for the jobs' pauses.
//
// Threads: any thread at once.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "work/pacer.h"

namespace fotoloom::testing {

class VirtualPacer final : public Pacer {
public:
  // A sleep moves the clock on by its length at once.
  void sleep(DWORD milliseconds) override;
  // Waits for the handle for real, but at most a short slice; when that
  // ends without the handle, the whole time counts as passed.
  DWORD wait(HANDLE handle, DWORD milliseconds) override;
  DWORD tickCount() override { return ticks_.load(); }
  void processPendingMessages() override {}

  // The lengths of the sleeps asked for so far, in order.
  std::vector<DWORD> sleeps() const;

private:
  std::atomic<DWORD> ticks_{1000};
  mutable std::mutex mutex_;
  std::vector<DWORD> sleeps_; // guarded by mutex_
};

} // namespace fotoloom::testing
