#include "work/pause_and_lock.h"

#include "platform/kernel.h"
#include "work/kernel_handle.h"

namespace fotoloom {

void responsiveSleep(std::int32_t milliseconds) {
  responsiveSleep(milliseconds, systemPacer());
}

void responsiveSleep(std::int32_t milliseconds, Pacer &pacer) {
  // A negative time would become an endless Sleep without messages.
  if (milliseconds < 0)
    milliseconds = 0;
  if (milliseconds < 15) {
    pacer.sleep(static_cast<DWORD>(milliseconds));
    pacer.processPendingMessages();
    return;
  }
  // Read as signed values: when the tick count passes 2^31 the difference
  // is far off and the pause simply runs its full course.
  const auto start = static_cast<std::int32_t>(pacer.tickCount());
  const std::int32_t slices = milliseconds / 15;
  const std::int32_t remainder = milliseconds % 15;
  bool reached = false;
  for (std::int32_t made = 0; made < slices && !reached;) {
    pacer.sleep(15);
    pacer.processPendingMessages();
    ++made;
    const auto now = static_cast<std::int32_t>(pacer.tickCount());
    reached = static_cast<double>(now) - static_cast<double>(start) >=
              milliseconds - 0.0000001;
  }
  if (!reached && remainder > 0) {
    pacer.sleep(static_cast<DWORD>(remainder));
    pacer.processPendingMessages();
  }
}

bool waitMutex(HANDLE mutex, std::optional<std::int32_t> timeoutMs) {
  if (mutex == nullptr)
    return false;
  const DWORD wait = timeoutMs ? static_cast<DWORD>(*timeoutMs) : INFINITE;
  return WaitForSingleObject(mutex, wait) == WAIT_OBJECT_0;
}

bool releaseMutex(HANDLE mutex) {
  return mutex != nullptr && ReleaseMutex(mutex) != FALSE;
}

bool stopThread(HANDLE thread, DWORD waitMs) {
  if (!requestStop(thread))
    return false;
  // The thread unwinds at its next blocking call; whether it made it in
  // time is the caller's question.
  WaitForSingleObject(thread, waitMs);
  return true;
}

bool closeHandleSafe(HANDLE handle) {
  return handle != nullptr && CloseHandle(handle) != FALSE;
}

} // namespace fotoloom
