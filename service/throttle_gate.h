// The gate through which every request of the process to one service host
// goes (ServiceThrottles keeps one per host): when the host throttles, the
// gate closes and every worker and job waits until it opens again, instead
// of ten workers hammering on.
//
// Throttling replies come in waves: the requests that were under way when
// the gate closed are answered the same way. Each request therefore names
// the gate's epoch (how often it had closed) when it went out; only a reply
// to a request sent since the latest closing counts as a new throttle and
// lengthens the next wait, one of an older request only holds the gate
// closed for as long as its Retry-After asks.
//
// Threads: any number of workers at once, plus the thread that shows the
// countdown; the lock is held only for bookkeeping, never while sleeping.
// Time comes from the caller's Pacer; every caller's must show the same
// clock (the system's, or one test's).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "platform/win_types.h"
#include "service/fetch_policy.h"
#include "work/pacer.h"

namespace fotoloom {

class ThrottleGate {
public:
  explicit ThrottleGate(JitterSource jitter = defaultJitter());
  ThrottleGate(const ThrottleGate &) = delete;
  ThrottleGate &operator=(const ThrottleGate &) = delete;

  // Told the milliseconds left, about once a second while a wait lasts.
  using WaitHook = std::function<void(DWORD remainingMs)>;

  // Sleeps (on the Pacer) until the gate is open; with `hook`, in slices of
  // at most kWaitSliceMs with a call of the hook before each.
  void waitUntilOpen(Pacer &pacer, const WaitHook &hook = {});
  static constexpr DWORD kWaitSliceMs = 1000;
  // When the gate is open: sets `epoch` to the epoch a request sent now
  // belongs to and answers true. False while it is closed.
  bool tryPass(Pacer &pacer, std::uint64_t &epoch);

  // A throttling reply to a request sent in `epoch`, with the wait its
  // Retry-After asked for. Answers true when it was a new throttle: the
  // streak grew and the gate closed for throttleWaitMs(streak, ...).
  bool reportThrottled(Pacer &pacer, std::uint64_t epoch,
                       std::optional<DWORD> retryAfterMs);
  // Any other reply to a request sent in `epoch`: when the gate has not
  // closed since, the service answers again and the streak starts anew.
  void reportAnswered(std::uint64_t epoch);

  // Milliseconds until the gate opens; 0 when it is open.
  DWORD remainingMs(Pacer &pacer);
  // How often the gate has closed for a new throttle.
  std::uint64_t epoch();

private:
  // Requires mutex_.
  DWORD remainingLocked(DWORD now) const;
  void holdClosedLocked(DWORD now, DWORD ms);

  const JitterSource jitter_;

  std::mutex mutex_;
  // Guarded by mutex_: closed from closedAt_ for durationMs_ (0: open).
  DWORD closedAt_ = 0;
  DWORD durationMs_ = 0;
  std::uint64_t epoch_ = 0;
  int streak_ = 0;
};

} // namespace fotoloom
