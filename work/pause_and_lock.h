// Pacing and locking helpers shared by the jobs and the shell: a pause that
// keeps handling window messages, null-safe wrappers around a mutex, a
// thread and a handle, and the atomic operations of the download counters.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/win_types.h"
#include "work/pacer.h"

namespace fotoloom {

// Pauses for about `milliseconds`, handling the pending window messages
// after every sleep. Below 15 ms: one sleep. Otherwise up to ms/15 sleeps
// of 15 ms, then the remainder, ending early once the tick count shows
// that the time has passed. A negative time counts as 0.
// Threads: any; messages are handled for the calling thread.
void responsiveSleep(std::int32_t milliseconds);
void responsiveSleep(std::int32_t milliseconds, Pacer &pacer);

// Takes `mutex`, waiting up to `timeoutMs` (INFINITE when omitted). True
// only when the mutex was taken normally; false for a null handle, a
// time-out, an abandoned mutex or a failed wait. Call releaseMutex on the
// same thread.
bool waitMutex(HANDLE mutex, std::optional<std::int32_t> timeoutMs = {});

// ReleaseMutex's result; false for a null handle.
bool releaseMutex(HANDLE mutex);

// Ends the thread with exit code 0 (requestStop: TerminateThread, the
// platform's cooperative stop) and gives it up to `waitMs` to unwind, so
// that it no longer touches what the caller is about to release. True when
// the stop was taken (also for a thread that had already ended); false for
// a null or invalid handle.
inline constexpr DWORD kStopWaitMs = 5000;
bool stopThread(HANDLE thread, DWORD waitMs = kStopWaitMs);

// CloseHandle's result; false for a null handle.
bool closeHandleSafe(HANDLE handle);

// Stores `value` and returns the old value.
inline std::int32_t atomicExchange(std::atomic<std::int32_t> &variable,
                                   std::int32_t value) {
  return variable.exchange(value);
}

// Adds 1 and returns the new value.
inline std::int32_t atomicIncrement(std::atomic<std::int32_t> &variable) {
  return variable.fetch_add(1) + 1;
}

} // namespace fotoloom
