// Pacing of the page and list requests after the service has throttled:
// none as long as it has not, then at most one request per interval. The
// interval starts at 1 s, doubles with each further throttle up to 10 s and
// halves after each minute without one; a halving below 1 s turns pacing off
// again.
// Photo requests are never paced.
//
// Threads: any number of workers at once; turns are handed out under the
// lock and slept for without it. Time comes from the caller's Pacer; every
// caller's must show the same clock.
#pragma once

#include <mutex>

#include "platform/win_types.h"
#include "work/pacer.h"

namespace fotoloom {

inline constexpr DWORD kPacingStartMs = 1'000;
inline constexpr DWORD kPacingMaxMs = 10'000;
inline constexpr DWORD kPacingQuietMs = 60'000;

class PageSpacing {
public:
  PageSpacing() = default;
  PageSpacing(const PageSpacing &) = delete;
  PageSpacing &operator=(const PageSpacing &) = delete;

  // Takes the next turn and sleeps until it comes: at once while pacing is
  // off, else one interval after the turn before it (or now, if later).
  void waitForTurn(Pacer &pacer);
  // A new throttle: pacing starts, or its interval doubles.
  void throttled(Pacer &pacer);
  // The interval now, 0 while pacing is off.
  DWORD intervalMs(Pacer &pacer);

private:
  // Requires mutex_: halves the interval for each quiet minute passed.
  void settleLocked(DWORD now);

  std::mutex mutex_;
  // Guarded by mutex_.
  DWORD intervalMs_ = 0;
  DWORD quietSince_ = 0; // the last throttle or halving
  DWORD nextTurn_ = 0;   // meaningful while intervalMs_ > 0
};

} // namespace fotoloom
