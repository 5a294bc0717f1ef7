// UniqueHandle, the one owner of a kernel handle above the platform layer,
// with named makers for the kernel objects the program creates and named
// forms of the cooperative stop, so that no caller pairs a Create call with
// CloseHandle by hand or calls TerminateThread by that name.
#pragma once

#include <utility>

#include "platform/kernel.h"

namespace fotoloom {

// Owns one handle of a thread, event, mutex or completion port and closes
// it with CloseHandle when it goes. Null owns nothing; the makers below
// give null when the system refuses.
//
// Threads: one owner at a time, moved rather than shared; the handle it
// holds may be used by any thread while the owner keeps it.
class UniqueHandle {
public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle &&other) noexcept : handle_(other.release()) {}
  UniqueHandle &operator=(UniqueHandle &&other) noexcept {
    reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle &) = delete;
  UniqueHandle &operator=(const UniqueHandle &) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  // Gives the handle up unclosed: the caller owns it from now on.
  [[nodiscard]] HANDLE release() { return std::exchange(handle_, nullptr); }
  // Closes the handle owned so far, then owns `handle`.
  void reset(HANDLE handle = nullptr);

private:
  HANDLE handle_ = nullptr;
};

// An unnamed event, not signalled, that a successful wait resets (the
// CreateEventA form the worker pool's signal uses).
UniqueHandle makeAutoResetEvent();
// An unnamed event, not signalled, that stays signalled until ResetEvent.
UniqueHandle makeManualResetEvent();
// An unnamed mutex that nobody owns yet.
UniqueHandle makeMutex();
// A completion port that carries posted packets only.
UniqueHandle makeCompletionPort();
// A thread running `entry(parameter)` (CreateThread: `stackSize` 0 for the
// system's default, `creationFlags` 0 or CREATE_SUSPENDED, the thread's id
// to `threadId` when given).
UniqueHandle makeThread(LPTHREAD_START_ROUTINE entry, LPVOID parameter,
                        SIZE_T stackSize = 0, DWORD creationFlags = 0,
                        LPDWORD threadId = nullptr);

// Asks `thread` to end with `exitCode` and returns at once. In this program
// TerminateThread is the platform's cooperative stop (platform/kernel.h):
// the thread unwinds at its next blocking call of the platform layer,
// running its destructors, and is never cut off where it stands. False for
// a null handle or a refused request; true also for a thread that has
// already ended.
bool requestStop(HANDLE thread, DWORD exitCode = 0);

// requestStop, then waits up to `waitMs` for the thread to end. True when
// it has ended by then.
bool stopAndJoin(HANDLE thread, DWORD waitMs);

} // namespace fotoloom
