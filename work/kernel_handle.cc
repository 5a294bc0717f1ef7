#include "work/kernel_handle.h"

namespace fotoloom {

void UniqueHandle::reset(HANDLE handle) {
  if (handle_ != nullptr)
    CloseHandle(handle_);
  handle_ = handle;
}

UniqueHandle makeAutoResetEvent() {
  return UniqueHandle(CreateEventA(nullptr, FALSE, FALSE, nullptr));
}

UniqueHandle makeManualResetEvent() {
  return UniqueHandle(CreateEventA(nullptr, TRUE, FALSE, nullptr));
}

UniqueHandle makeMutex() {
  return UniqueHandle(CreateMutexA(nullptr, FALSE, nullptr));
}

UniqueHandle makeCompletionPort() {
  return UniqueHandle(
      CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0));
}

UniqueHandle makeThread(LPTHREAD_START_ROUTINE entry, LPVOID parameter,
                        SIZE_T stackSize, DWORD creationFlags,
                        LPDWORD threadId) {
  return UniqueHandle(CreateThread(nullptr, stackSize, entry, parameter,
                                   creationFlags, threadId));
}

bool requestStop(HANDLE thread, DWORD exitCode) {
  return thread != nullptr && TerminateThread(thread, exitCode) != FALSE;
}

bool stopAndJoin(HANDLE thread, DWORD waitMs) {
  return requestStop(thread) &&
         WaitForSingleObject(thread, waitMs) == WAIT_OBJECT_0;
}

} // namespace fotoloom
