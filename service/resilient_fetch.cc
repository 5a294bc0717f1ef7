#include "service/resilient_fetch.h"

#include <chrono>
#include <cstdint>
#include <utility>

namespace fotoloom {

ResilientFetch::ResilientFetch(Pacer &pacer, ServiceThrottles &throttles,
                               JitterSource jitter, Observer observer)
    : pacer_(pacer), jitter_(std::move(jitter)), observer_(std::move(observer)),
      throttles_(throttles) {}

void ResilientFetch::report(const AttemptReport &report) const {
  if (observer_) {
    observer_(report);
  }
}

FetchResult ResilientFetch::fetch(RequestKind kind, std::string_view address,
                                  const Attempt &attempt,
                                  const ThrottleGate::WaitHook &onWait) {
  const bool paced = kind != RequestKind::photo;
  HostThrottle &host = throttles_.forAddress(address);
  ThrottleGate &gate = host.gate;
  FetchResult result;
  int failures = 0;
  int throttles = 0;
  for (;;) {
    std::uint64_t epoch = 0;
    do {
      gate.waitUntilOpen(pacer_, onWait);
      if (paced) {
        host.pageSpacing.waitForTurn(pacer_);
      }
    } while (!gate.tryPass(pacer_, epoch));

    result.last = attempt();
    ++result.attempts;
    result.verdict = result.last.error == kErrorBadAddress
                         ? Verdict::permanent
                         : classify(kind, result.last.status);
    AttemptReport failed{address, result.attempts, result.last.status,
                         result.last.error};
    const auto retryAfter = [&] {
      return parseRetryAfter(result.last.retryAfter,
                             std::chrono::system_clock::now());
    };
    switch (result.verdict) {
    case Verdict::success:
      gate.reportAnswered(epoch);
      result.succeeded = true;
      return result;
    case Verdict::permanent:
      gate.reportAnswered(epoch);
      report(failed);
      return result;
    case Verdict::throttled:
      if (gate.reportThrottled(pacer_, epoch, retryAfter())) {
        host.pageSpacing.throttled(pacer_);
      }
      failed.retried = ++throttles < kThrottledTries;
      failed.waitMs = failed.retried ? gate.remainingMs(pacer_) : 0;
      report(failed);
      if (!failed.retried) {
        return result;
      }
      break;
    case Verdict::transient:
      if (result.last.status != 0) {
        gate.reportAnswered(epoch); // a 5xx is an answer, silence is not
      }
      failed.retried = result.last.error != kErrorReplyTooLarge &&
                       ++failures < triesFor(kind);
      failed.waitMs =
          failed.retried ? retryWaitMs(failures, retryAfter(), jitter_()) : 0;
      report(failed);
      if (!failed.retried) {
        return result;
      }
      pacer_.sleep(failed.waitMs);
      break;
    }
  }
}

} // namespace fotoloom
