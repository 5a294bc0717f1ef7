#include "testing/virtual_pacer.h"

#include <algorithm>
#include <thread>

#include "platform/kernel.h"

namespace fotoloom::testing {
namespace {

// Long enough for a loop that waits in slices not to spin, short enough
// that a test never notices it.
constexpr DWORD kRealSliceMs = 2;

} // namespace

void VirtualPacer::sleep(DWORD milliseconds) {
  {
    std::lock_guard lock(mutex_);
    sleeps_.push_back(milliseconds);
  }
  ticks_ += milliseconds;
  std::this_thread::yield();
}

DWORD VirtualPacer::wait(HANDLE handle, DWORD milliseconds) {
  const DWORD result =
      WaitForSingleObject(handle, std::min(milliseconds, kRealSliceMs));
  if (result == WAIT_TIMEOUT) {
    ticks_ += milliseconds;
  }
  return result;
}

std::vector<DWORD> VirtualPacer::sleeps() const {
  std::lock_guard lock(mutex_);
  return sleeps_;
}

} // namespace fotoloom::testing
