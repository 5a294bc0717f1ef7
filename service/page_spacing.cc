/*
 * Hands out request turns spaced by an interval that grows with throttles and decays with quiet
 * time. Nothing runs in the background: each public method first settles the decay that is due.
 */
#include "service/page_spacing.h"

#include <algorithm>
#include <cstdint>

namespace fotoloom {
namespace {

// Turns lie at most a few intervals ahead, far below the 2^31 ms where the
// signed difference of two tick counts would turn.
std::int32_t ahead(DWORD later, DWORD earlier) {
  return static_cast<std::int32_t>(later - earlier);
}

} // namespace

// Steps by whole minutes rather than to `now`, so a started minute still counts. From 10,000 the
// interval goes 5,000, 2,500, 1,250, then 625 is below the start value and becomes 0.
void PageSpacing::settleLocked(DWORD now) {
  while (intervalMs_ > 0 && now - quietSince_ >= kPacingQuietMs) {
    const DWORD halved = intervalMs_ / 2;
    intervalMs_ = halved >= kPacingStartMs ? halved : 0;
    quietSince_ += kPacingQuietMs;
  }
}

void PageSpacing::waitForTurn(Pacer &pacer) {
  const DWORD now = pacer.tickCount();
  DWORD wait = 0;
  {
    std::lock_guard lock(mutex_);
    settleLocked(now);
    if (intervalMs_ == 0) {
      return;
    }
    const DWORD turn = ahead(nextTurn_, now) > 0 ? nextTurn_ : now;
    // Reserved before the lock is released, so the next caller queues behind this turn even while
    // its owner sleeps.
    nextTurn_ = turn + intervalMs_;
    wait = turn - now;
  }
  if (wait > 0) {
    pacer.sleep(wait);
  }
}

void PageSpacing::throttled(Pacer &pacer) {
  const DWORD now = pacer.tickCount();
  std::lock_guard lock(mutex_);
  settleLocked(now);
  if (intervalMs_ == 0) {
    nextTurn_ = now;
  }
  intervalMs_ = intervalMs_ == 0 ? kPacingStartMs
                                 : std::min(intervalMs_ * 2, kPacingMaxMs);
  quietSince_ = now;
}

DWORD PageSpacing::intervalMs(Pacer &pacer) {
  const DWORD now = pacer.tickCount();
  std::lock_guard lock(mutex_);
  settleLocked(now);
  return intervalMs_;
}

} // namespace fotoloom
