// The retry loop that every request of the service client goes through:
// the throttle gate of the request's host before each try, that host's
// pacing for page requests, waits between tries, and a report of every try
// that failed.
//
// Threads: fetch() may run on any number of threads at once. The observer
// is called on the thread of the failed try and must be thread-safe itself.
// The Pacer and the throttles must outlive the object.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/win_types.h"
#include "service/fetch_policy.h"
#include "service/service_throttles.h"
#include "service/throttle_gate.h"
#include "work/pacer.h"

namespace fotoloom {

// What one try gave.
struct AttemptOutcome {
  int status = 0;         // 0: no complete response
  DWORD error = 0;        // with status 0: why (ERROR_WINHTTP_..., ...)
  std::string retryAfter; // the reply's Retry-After value, empty if none
};

// One failed try, for the request log; `address` is valid during the
// observer's call only.
struct AttemptReport {
  std::string_view address;
  int attempt = 0; // from 1
  int status = 0;
  DWORD error = 0;
  DWORD waitMs = 0;     // before the next try (for throttling: the gate's)
  bool retried = false; // false: the request gives up with this try
};

struct FetchResult {
  bool succeeded = false;
  Verdict verdict = Verdict::transient; // of the last try
  AttemptOutcome last;
  int attempts = 0;
};

class ResilientFetch {
public:
  // Makes one try of the request; called again for each retry.
  using Attempt = std::function<AttemptOutcome()>;
  using Observer = std::function<void(const AttemptReport &)>;

  ResilientFetch(Pacer &pacer, ServiceThrottles &throttles,
                 JitterSource jitter = defaultJitter(), Observer observer = {});
  ResilientFetch(const ResilientFetch &) = delete;
  ResilientFetch &operator=(const ResilientFetch &) = delete;

  // Runs `attempt` until it succeeds, gets a permanent answer or has used
  // its tries (triesFor(kind) transient failures, or kThrottledTries
  // throttling replies; a reply too large, kErrorReplyTooLarge, is a
  // transient failure that ends the tries at once). Before each try it waits
  // for the gate of the address's host and, for page kinds, for a turn of its
  // pacing. After a transient failure it sleeps retryWaitMs on this thread
  // only; after a throttling reply the gate holds every request back; `onWait`
  // is told how long the gate still holds this request, about once a second
  // (for a countdown).
  FetchResult fetch(RequestKind kind, std::string_view address,
                    const Attempt &attempt,
                    const ThrottleGate::WaitHook &onWait = {});

  // For the status bar's countdown: how long the longest gate still holds
  // requests back, 0 when none does.
  DWORD throttledMs() { return throttles_.remainingMs(pacer_); }

private:
  void report(const AttemptReport &report) const;

  Pacer &pacer_;
  const JitterSource jitter_;
  const Observer observer_;
  ServiceThrottles &throttles_;
};

} // namespace fotoloom
