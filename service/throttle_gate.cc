#include "service/throttle_gate.h"

#include <algorithm>
#include <utility>

namespace fotoloom {

ThrottleGate::ThrottleGate(JitterSource jitter) : jitter_(std::move(jitter)) {}

DWORD ThrottleGate::remainingLocked(DWORD now) const {
  // Unsigned differences stay right across the tick count's wrap.
  const DWORD elapsed = now - closedAt_;
  return elapsed < durationMs_ ? durationMs_ - elapsed : 0;
}

void ThrottleGate::holdClosedLocked(DWORD now, DWORD ms) {
  const DWORD remaining = remainingLocked(now);
  closedAt_ = now;
  durationMs_ = std::max(remaining, ms);
}

void ThrottleGate::waitUntilOpen(Pacer &pacer, const WaitHook &hook) {
  for (;;) {
    const DWORD remaining = remainingMs(pacer);
    if (remaining == 0) {
      return;
    }
    if (hook) {
      hook(remaining);
      pacer.sleep(std::min(remaining, kWaitSliceMs));
    } else {
      pacer.sleep(remaining); // a later closing is seen on the next round
    }
  }
}

bool ThrottleGate::tryPass(Pacer &pacer, std::uint64_t &epoch) {
  const DWORD now = pacer.tickCount();
  std::lock_guard lock(mutex_);
  if (remainingLocked(now) != 0) {
    return false;
  }
  epoch = epoch_;
  return true;
}

bool ThrottleGate::reportThrottled(Pacer &pacer, std::uint64_t epoch,
                                   std::optional<DWORD> retryAfterMs) {
  const double jitter = jitter_();
  const DWORD now = pacer.tickCount();
  std::lock_guard lock(mutex_);
  if (epoch != epoch_) {
    if (retryAfterMs) {
      holdClosedLocked(now, std::min(*retryAfterMs, kRetryAfterMaxMs));
    }
    return false;
  }
  ++epoch_;
  ++streak_;
  holdClosedLocked(now, throttleWaitMs(streak_, retryAfterMs, jitter));
  return true;
}

void ThrottleGate::reportAnswered(std::uint64_t epoch) {
  std::lock_guard lock(mutex_);
  if (epoch == epoch_) {
    streak_ = 0;
  }
}

DWORD ThrottleGate::remainingMs(Pacer &pacer) {
  const DWORD now = pacer.tickCount();
  std::lock_guard lock(mutex_);
  return remainingLocked(now);
}

std::uint64_t ThrottleGate::epoch() {
  std::lock_guard lock(mutex_);
  return epoch_;
}

} // namespace fotoloom
