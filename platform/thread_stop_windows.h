// The cooperative stop on Windows, shared by the layer's Windows sources:
// each thread that CreateThread starts has a ThreadControl; TerminateThread
// marks it, wakes the thread's alertable wait with an APC and cancels the
// transfer the thread is blocked in, and the thread unwinds at its next
// interruption point.
#pragma once

#include <windows.h>

#include <atomic>
#include <mutex>

namespace platform::kernel {

// Thrown at an interruption point of a stopped thread; caught by the
// thread's entry trampoline.
struct ThreadStop {};

// Threads: `stopRequested` and `stopCode` may be read by any thread; the
// cancel fields are guarded by `cancelMutex`.
struct ThreadControl {
  std::atomic<bool> stopClaimed{false}; // by the first stop request
  std::atomic<bool> stopRequested{false};
  std::atomic<DWORD> stopCode{0};
  std::mutex cancelMutex;
  void (*cancel)(void *) = nullptr; // guarded by cancelMutex
  void *cancelArgument = nullptr;   // guarded by cancelMutex
};

// The calling thread's control; null for threads the layer did not start.
ThreadControl *currentControl();

// True when the calling thread was asked to stop and no exception is
// unwinding it yet, so that throwing ThreadStop is safe.
bool shouldUnwind();

// Marks the calling thread, for its lifetime, as blocked in a call that
// `cancel(argument)` aborts from another thread; a stop request calls it,
// at most once.
//
// Threads: constructed and destroyed on the blocked thread.
class CancellableCall {
public:
  CancellableCall(void (*cancel)(void *), void *argument);
  ~CancellableCall();
  CancellableCall(const CancellableCall &) = delete;
  CancellableCall &operator=(const CancellableCall &) = delete;

  // Aborts the call from the blocked thread itself (a time-out), unless a
  // stop has done so already.
  void cancelNow();

private:
  ThreadControl *control_;
  void (*cancel_)(void *);
  void *argument_;
  bool cancelled_ = false; // by cancelNow, on a thread without a control
};

} // namespace platform::kernel
