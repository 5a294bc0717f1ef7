// VirtualPacer: a Pacer whose clock moves only when someone pauses, so that
// tests of the jobs, waits and retries never wait for real pause lengths.
//
// A sleep moves the clock to at least the moment the sleeper meant to wake:
// its own last reading of the clock plus the time asked for (as if no time
// passed between reading and sleeping), so that threads sleeping until the
// same moment move the clock once. A wait waits for its handle for real, but
// at most a short slice; when that ends without the handle, the whole time
// counts as passed. With `advance` false the clock stands still and sleeps
// are only recorded.
//
// Threads: any number at once.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "work/pacer.h"

namespace fotoloom::testing {

class VirtualPacer final : public Pacer {
public:
  explicit VirtualPacer(DWORD start = 1000, bool advance = true);

  void sleep(DWORD milliseconds) override;
  DWORD wait(HANDLE handle, DWORD milliseconds) override;
  DWORD tickCount() override;
  void processPendingMessages() override {}

  // Moves the clock on, as time passing elsewhere would.
  void advanceBy(DWORD milliseconds);
  // The lengths of the sleeps asked for so far, in order.
  std::vector<DWORD> sleeps() const;

private:
  std::atomic<DWORD> ticks_;
  const bool advance_;
  mutable std::mutex mutex_;
  std::vector<DWORD> sleeps_; // guarded by mutex_
};

} // namespace fotoloom::testing
