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
// Led by some threads (Movers::leaders): only the pauses of the threads
// that lead move the clock, the thread that made the pacer and any thread
// while it holds a Lead. Every other thread's sleep (or wait without its
// handle) lasts, for real, until the leaders' pauses have moved the clock
// to its end. A download's workers then cannot sleep through a throttle's
// wait before the download's own thread has had its turns (its progress
// reports) within that wait.
//
// Threads: any number at once.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "work/pacer.h"

namespace fotoloom::testing {

class VirtualPacer final : public Pacer {
public:
  enum class Movers { everyone, leaders };

  // How long a wait waits for its handle for real at most before its whole
  // time counts as passed: long enough for a loop that waits in slices not
  // to spin, short enough that a test never notices it.
  static constexpr DWORD kRealSliceMs = 2;

  explicit VirtualPacer(DWORD start = 1000, bool advance = true);
  // `realSliceMs` in place of kRealSliceMs: longer where someone watches
  // what happens between two waits at real speed (a window's autopilot).
  VirtualPacer(DWORD start, Movers movers, DWORD realSliceMs = kRealSliceMs);

  void sleep(DWORD milliseconds) override;
  DWORD wait(HANDLE handle, DWORD milliseconds) override;
  DWORD tickCount() override;
  void processPendingMessages() override {}

  // Moves the clock on, as time passing elsewhere would.
  void advanceBy(DWORD milliseconds);
  // The lengths of the sleeps asked for so far, in order.
  std::vector<DWORD> sleeps() const;

  // Makes the calling thread lead the pacer while the object lives (a job's
  // thread that the test did not start itself).
  // Threads: made and destroyed on the thread it leads; the pacer outlives
  // it.
  class Lead {
  public:
    explicit Lead(VirtualPacer &pacer);
    ~Lead();
    Lead(const Lead &) = delete;
    Lead &operator=(const Lead &) = delete;

  private:
    VirtualPacer &pacer_;
  };

private:
  // Whether the calling thread's pauses wait for the leaders'.
  bool follows() const;
  // The moment a pause of the calling thread begun now ends.
  DWORD endOfPause(DWORD milliseconds);

  std::atomic<DWORD> ticks_;
  const bool advance_;
  const Movers movers_;
  const DWORD realSliceMs_;
  mutable std::mutex mutex_;
  std::vector<DWORD> sleeps_;            // guarded by mutex_
  std::vector<std::thread::id> leaders_; // guarded by mutex_
};

} // namespace fotoloom::testing
