#include "testing/virtual_pacer.h"

#include <algorithm>
#include <cstdint>
#include <thread>

#include "platform/kernel.h"

namespace fotoloom::testing {
namespace {

// Long enough for a loop that waits in slices not to spin, short enough
// that a test never notices it.
constexpr DWORD kRealSliceMs = 2;

// The calling thread's last reading of a pacer's clock.
struct Reading {
  const VirtualPacer *pacer = nullptr;
  DWORD ticks = 0;
};

Reading &lastReading() {
  thread_local Reading reading;
  return reading;
}

} // namespace

VirtualPacer::VirtualPacer(DWORD start, bool advance)
    : ticks_(start), advance_(advance) {
  lastReading().pacer = nullptr; // an earlier pacer may have had this address
}

void VirtualPacer::sleep(DWORD milliseconds) {
  DWORD now = ticks_.load();
  const DWORD from = lastReading().pacer == this ? lastReading().ticks : now;
  lastReading().pacer = nullptr;
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(milliseconds);
  }
  if (advance_) {
    const DWORD target = from + milliseconds;
    while (static_cast<std::int32_t>(target - now) > 0 &&
           !ticks_.compare_exchange_weak(now, target)) {
    }
  }
  std::this_thread::yield();
}

DWORD VirtualPacer::wait(HANDLE handle, DWORD milliseconds) {
  const DWORD result =
      WaitForSingleObject(handle, std::min(milliseconds, kRealSliceMs));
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

} // namespace fotoloom::testing
