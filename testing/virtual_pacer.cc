#include "testing/virtual_pacer.h"

#include <algorithm>
#include <cstdint>

#include "platform/kernel.h"

namespace fotoloom::testing {
namespace {

// How often a follower looks whether the clock has reached its end; the
// layer's Sleep, so that a stopped thread unwinds from it.
constexpr DWORD kFollowerLookMs = 1;

// The calling thread's last reading of a pacer's clock.
struct Reading {
  const VirtualPacer *pacer = nullptr;
  DWORD ticks = 0;
};

Reading &lastReading() {
  thread_local Reading reading;
  return reading;
}

bool before(DWORD ticks, DWORD target) {
  return static_cast<std::int32_t>(target - ticks) > 0;
}

} // namespace

VirtualPacer::VirtualPacer(DWORD start, bool advance)
    : ticks_(start), advance_(advance), movers_(Movers::everyone),
      realSliceMs_(kRealSliceMs) {
  lastReading().pacer = nullptr; // an earlier pacer may have had this address
}

VirtualPacer::VirtualPacer(DWORD start, Movers movers, DWORD realSliceMs)
    : ticks_(start), advance_(true), movers_(movers),
      realSliceMs_(realSliceMs), leaders_{std::this_thread::get_id()} {
  lastReading().pacer = nullptr;
}

bool VirtualPacer::follows() const {
  if (movers_ == Movers::everyone) {
    return false;
  }
  std::lock_guard lock(mutex_);
  return std::find(leaders_.begin(), leaders_.end(),
                   std::this_thread::get_id()) == leaders_.end();
}

DWORD VirtualPacer::endOfPause(DWORD milliseconds) {
  const DWORD now = ticks_.load();
  const DWORD from = lastReading().pacer == this ? lastReading().ticks : now;
  lastReading().pacer = nullptr;
  return from + milliseconds;
}

void VirtualPacer::sleep(DWORD milliseconds) {
  const DWORD target = endOfPause(milliseconds);
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(milliseconds);
  }
  if (!advance_) {
    std::this_thread::yield();
  } else if (follows()) {
    while (before(ticks_.load(), target)) {
      Sleep(kFollowerLookMs);
    }
  } else {
    DWORD now = ticks_.load();
    while (before(now, target) && !ticks_.compare_exchange_weak(now, target)) {
    }
    std::this_thread::yield();
  }
}

DWORD VirtualPacer::wait(HANDLE handle, DWORD milliseconds) {
  if (advance_ && follows()) {
    const DWORD target = endOfPause(milliseconds);
    for (;;) {
      const DWORD result = WaitForSingleObject(handle, kFollowerLookMs);
      if (result != WAIT_TIMEOUT || !before(ticks_.load(), target)) {
        return result;
      }
    }
  }
  const DWORD result =
      WaitForSingleObject(handle, std::min(milliseconds, realSliceMs_));
  if (result == WAIT_TIMEOUT && advance_) {
    ticks_ += milliseconds;
    lastReading().pacer = nullptr;
  }
  return result;
}

DWORD VirtualPacer::tickCount() {
  const DWORD now = ticks_.load();
  lastReading() = {this, now};
  return now;
}

void VirtualPacer::advanceBy(DWORD milliseconds) {
  ticks_ += milliseconds;
  lastReading().pacer = nullptr;
}

std::vector<DWORD> VirtualPacer::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

VirtualPacer::Lead::Lead(VirtualPacer &pacer) : pacer_(pacer) {
  std::lock_guard lock(pacer_.mutex_);
  pacer_.leaders_.push_back(std::this_thread::get_id());
}

VirtualPacer::Lead::~Lead() {
  std::lock_guard lock(pacer_.mutex_);
  const auto found = std::find(pacer_.leaders_.begin(), pacer_.leaders_.end(),
                               std::this_thread::get_id());
  if (found != pacer_.leaders_.end()) {
    pacer_.leaders_.erase(found);
  }
}

} // namespace fotoloom::testing
