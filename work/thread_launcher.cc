/*
 * Starts a thread and, if asked, waits for it to end, handling window messages between short waits
 * when the caller wants that. startThread creates the thread and settles who owns the handle, and
 * waitForThread supplies the result that decides it. After a time-out the thread keeps running, so
 * its argument must outlive the call.
 */
#include "work/thread_launcher.h"

namespace fotoloom {

// Omitted or 0 selects the program's default size. Other values are at least 8192 and rounded down
// to a multiple of 4096: 10000 gives 8192.
SIZE_T threadStackSize(std::optional<std::int32_t> stackSize) {
  if (!stackSize || *stackSize == 0)
    return 0;
  if (*stackSize < 8192)
    return 8192;
  return static_cast<SIZE_T>(*stackSize - *stackSize % 4096);
}

DWORD waitForThread(HANDLE thread, std::optional<std::int32_t> timeoutMs,
                    bool pumpMessages, Pacer &pacer) {
  if (!pumpMessages)
    return pacer.wait(thread,
                      timeoutMs ? static_cast<DWORD>(*timeoutMs) : INFINITE);
  // Any negative limit means no limit: as a first wait it would last
  // days without handling a message.
  if (!timeoutMs || *timeoutMs < 0) {
    DWORD result;
    while ((result = pacer.wait(thread, 15)) == WAIT_TIMEOUT)
      pacer.processPendingMessages();
    return result;
  }
  const std::int32_t slices = *timeoutMs / 15;
  // The remainder goes first: 100 ms is a wait of 10, then 6 of 15. Time spent on messages is not
  // counted.
  DWORD result = pacer.wait(thread, static_cast<DWORD>(*timeoutMs % 15));
  for (std::int32_t made = 0; result == WAIT_TIMEOUT && made < slices; ++made) {
    pacer.processPendingMessages();
    result = pacer.wait(thread, 15);
  }
  return result;
}

bool startThread(LPTHREAD_START_ROUTINE entry, LPVOID argument,
                 HANDLE *handleOut, std::int32_t suspended,
                 std::int32_t waitForExit,
                 std::optional<std::int32_t> timeoutMs, DWORD *exitCodeOut,
                 std::int32_t pumpMessages,
                 std::optional<std::int32_t> stackSize, DWORD *threadIdOut) {
  const DWORD flags = suspended == 1 ? CREATE_SUSPENDED : 0;
  HANDLE thread = CreateThread(nullptr, threadStackSize(stackSize), entry,
                               argument, flags, threadIdOut);
  if (thread == nullptr) {
    if (handleOut != nullptr)
      *handleOut = nullptr;
    return false;
  }
  bool waited = false;
  DWORD result = WAIT_OBJECT_0;
  // A suspended thread could not end during the wait, so waiting is skipped.
  if (waitForExit == 1 && suspended != 1) {
    waited = true;
    result = waitForThread(thread, timeoutMs, pumpMessages == 1, systemPacer());
    if (result == WAIT_OBJECT_0) {
      if (exitCodeOut != nullptr)
        GetExitCodeThread(thread, exitCodeOut);
      CloseHandle(thread);
      if (handleOut != nullptr)
        *handleOut = nullptr;
      return true;
    }
    if (result == WAIT_FAILED) {
      // Nobody gets the handle, so it is closed here.
      CloseHandle(thread);
      if (handleOut != nullptr)
        *handleOut = nullptr;
      return false;
    }
  }
  // The caller now owns the handle; without a receiver it is closed, which does not stop the
  // thread.
  if (handleOut != nullptr)
    *handleOut = thread;
  else
    CloseHandle(thread);
  return !waited || result == WAIT_TIMEOUT;
}

} // namespace fotoloom
