// Kernel calls: threads, waits, mutexes, events, the I/O completion port,
// ticks, sleeping, heaps and the Interlocked functions.
//
// Emulates: the subset of the Win32 kernel that the program calls, with the
// results its callers rely on. Handles are process-local objects; CloseHandle
// drops one reference. TerminateThread is a cooperative stop: it marks the
// thread and wakes it, and the thread unwinds (running its destructors) at
// its next blocking call of this layer (Sleep, the waits, the completion-port
// dequeue, HTTP I/O) or at platform::interruptionPoint(). A thread that never
// reaches one of these runs on; no lock is ever left held.
// A thread stopped while it waits in a destructor (its stop already
// unwinding it) is not unwound twice: that wait fails at once instead.
// A destructor that makes a blocking call of this layer when no exception is
// unwinding would throw the stop out of the destructor and end the process;
// such a destructor checks platform::stopRequested() first. Code that
// catches every exception (catch (...)) also catches the stop and must
// rethrow it. Mutexes still owned when a thread ends are abandoned.
// Private heaps use size-class free lists under one lock per heap (under
// AddressSanitizer every block is its own malloc block).
// Does not emulate: security attributes, named objects, processes, APCs,
// ResumeThread counts above 1, real file handles on a completion port,
// heap options and maximum sizes, waits on a completion port.
#pragma once

#include "platform/win_types.h"

#ifndef _WIN32

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES *;

struct OVERLAPPED {
  ULONG_PTR Internal;
  ULONG_PTR InternalHigh;
  DWORD Offset;
  DWORD OffsetHigh;
  HANDLE hEvent;
};
using LPOVERLAPPED = OVERLAPPED *;
using PULONG_PTR = ULONG_PTR *;

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);

inline constexpr DWORD CREATE_SUSPENDED = 0x00000004;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD HEAP_ZERO_MEMORY = 0x00000008;
// GetQueuedCompletionStatus after the port was closed during the wait.
inline constexpr DWORD ERROR_ABANDONED_WAIT_0 = 735;

// Threads.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId);
DWORD ResumeThread(HANDLE thread);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
DWORD GetCurrentThreadId();

// Waiting, for threads, mutexes and events.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
BOOL CloseHandle(HANDLE handle);

// Mutexes (recursive, owned by the thread that waited for them).
HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner,
                    LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// Events.
HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                    BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// The I/O completion port, as a packet queue (only INVALID_HANDLE_VALUE is
// accepted as the file handle).
HANDLE CreateIoCompletionPort(HANDLE fileHandle, HANDLE existingPort,
                              ULONG_PTR completionKey,
                              DWORD numberOfConcurrentThreads);
BOOL PostQueuedCompletionStatus(HANDLE port, DWORD bytesTransferred,
                                ULONG_PTR completionKey,
                                LPOVERLAPPED overlapped);
BOOL GetQueuedCompletionStatus(HANDLE port, LPDWORD bytesTransferred,
                               PULONG_PTR completionKey,
                               LPOVERLAPPED *overlapped, DWORD milliseconds);

// Time.
void Sleep(DWORD milliseconds);
DWORD GetTickCount();

// Heaps. A private heap frees every block still allocated when destroyed.
HANDLE GetProcessHeap();
HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize);
BOOL HeapDestroy(HANDLE heap);
LPVOID HeapAlloc(HANDLE heap, DWORD flags, SIZE_T bytes);
LPVOID HeapReAlloc(HANDLE heap, DWORD flags, LPVOID block, SIZE_T bytes);
BOOL HeapFree(HANDLE heap, DWORD flags, LPVOID block);

// Interlocked functions: sequentially consistent, on 32-bit values.
inline LONG InterlockedIncrement(LONG volatile *target) {
  return __atomic_add_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedDecrement(LONG volatile *target) {
  return __atomic_sub_fetch(target, 1, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchange(LONG volatile *target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedExchangeAdd(LONG volatile *target, LONG value) {
  return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}
inline LONG InterlockedCompareExchange(LONG volatile *target, LONG exchange,
                                       LONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false,
                              __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}
inline void *InterlockedExchangePointer(void *volatile *target, void *value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}
inline void *InterlockedCompareExchangePointer(void *volatile *target,
                                               void *exchange,
                                               void *comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false,
                              __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;
}

#else

// On Windows the system's kernel calls stand, except the ones through which
// a thread is stopped (the same cooperative stop as above: the real
// TerminateThread would leave the heap's, the C runtime's or WinHTTP's locks
// held) and the tick count, which keeps the tests' offset. Their forms here
// keep Windows' names; code in namespace fotoloom finds them before the
// system's. Their waits are alertable: a stop wakes them with an APC.
// CloseHandle on a completion port wakes the layer's waiters on it itself
// (with ERROR_ABANDONED_WAIT_0), as Windows does; not every system that runs
// Windows programs does so on its own.
namespace platform {

// The system's record under a name of this layer, so that a dequeue call
// with it finds only the layer's GetQueuedCompletionStatus (the system's
// would also be found through the record's namespace). The ports of this
// program carry posted packets, whose records are never read.
struct OVERLAPPED : ::OVERLAPPED {};
using LPOVERLAPPED = OVERLAPPED *;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId);
BOOL TerminateThread(HANDLE thread, DWORD exitCode);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
void Sleep(DWORD milliseconds);
BOOL GetQueuedCompletionStatus(HANDLE port, LPDWORD bytesTransferred,
                               PULONG_PTR completionKey,
                               LPOVERLAPPED *overlapped, DWORD milliseconds);
DWORD GetTickCount();
BOOL CloseHandle(HANDLE handle);

} // namespace platform

namespace fotoloom {
using platform::CloseHandle;
using platform::CreateThread;
using platform::GetQueuedCompletionStatus;
using platform::GetTickCount;
using platform::LPOVERLAPPED;
using platform::OVERLAPPED;
using platform::Sleep;
using platform::TerminateThread;
using platform::WaitForSingleObject;
} // namespace fotoloom

#endif

// Extensions of this layer, present on every system.
namespace platform {

// True when TerminateThread has been called for the calling thread.
bool stopRequested();

// Unwinds the calling thread when a stop has been requested for it; does
// nothing otherwise. Blocking code outside this layer calls it after each
// wake-up.
void interruptionPoint();

namespace testing {

// Added to every later GetTickCount result, so that tests can move the tick
// count past 2^31 or 2^32.
void setTickCountOffset(DWORD offset);

// The smallest stack CreateThread gives; smaller sizes are raised to it.
SIZE_T minimumStackSize();

// The stack size of the calling thread as the system reports it.
SIZE_T currentThreadStackSize();

// The threads waiting in GetQueuedCompletionStatus on `port` now, so that a
// test can tell that its waiters have blocked; 0 for an unknown handle.
int portWaiters(HANDLE port);

} // namespace testing
} // namespace platform
