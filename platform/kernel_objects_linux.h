// Internal to the kernel layer: the handle table, the per-thread state that
// makes blocking calls interruptible, and the base of every kernel object.
// Nothing outside platform/kernel_*_linux.cc includes this header.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <utility>
#include <vector>

#include "platform/kernel.h"
#include "platform/no_destructor.h"

namespace platform::kernel {

// Thrown at an interruption point of a thread whose stop was requested and
// caught only by the entry trampoline of threads started by CreateThread.
struct ThreadStop {};

using platform::NoDestructor;

class MutexObject;

// What the layer knows about one thread. Threads started by CreateThread keep
// theirs in their thread object; any other thread gets one on first use.
struct ThreadState {
  DWORD id = 0;
  bool startedByLayer = false;
  std::atomic<bool> stopRequested{false};

  // The condition the thread is blocked on, so that a stop can wake it.
  // Lock order: waitGuard, then *waitMutex.
  std::mutex waitGuard;
  std::mutex *waitMutex = nullptr;                  // guarded by waitGuard
  std::condition_variable *waitCondition = nullptr; // guarded by waitGuard

  // For Sleep.
  std::mutex sleepMutex;
  std::condition_variable sleepCondition;

  // Mutexes the thread owns; touched only by the thread itself.
  std::vector<std::shared_ptr<MutexObject>> ownedMutexes;
};

// The calling thread's state.
ThreadState &currentThread();

// Makes `state` the calling thread's state (null: back to the default).
// Used by the trampoline of threads started by CreateThread.
void setCurrentThread(ThreadState *state);

// A thread id not given out before.
DWORD newThreadId();

// Marks `thread` as stopped and wakes the wait it is blocked in.
void requestStop(ThreadState &thread);

// Gives up every mutex `thread` still owns; the next waiter of each gets
// WAIT_ABANDONED. Called on the thread itself as it ends.
void abandonOwnedMutexes(ThreadState &thread);

// A point in time for a wait of `milliseconds`; none for INFINITE.
using Deadline = std::optional<std::chrono::steady_clock::time_point>;
Deadline deadlineAfter(DWORD milliseconds);

enum class WaitEnd { ready, timedOut, stopped };

// Blocks the calling thread on `condition` (with `lock` held on `mutex`)
// until `ready()` holds, the deadline passes or a stop is requested for the
// thread. A stop throws ThreadStop, except while an exception is already
// unwinding the thread: then the wait ends at once with WaitEnd::stopped.
// The caller must not hold `lock` when it constructs the registration, so
// the registration comes first: see BlockingWait.
class BlockingWait {
public:
  BlockingWait(std::mutex &mutex, std::condition_variable &condition);
  ~BlockingWait();
  BlockingWait(const BlockingWait &) = delete;
  BlockingWait &operator=(const BlockingWait &) = delete;

  template <typename Ready>
  WaitEnd until(std::unique_lock<std::mutex> &lock, const Deadline &deadline,
                Ready ready) {
    for (;;) {
      if (thread_.stopRequested.load())
        return stopped();
      if (ready())
        return WaitEnd::ready;
      if (!deadline) {
        condition_.wait(lock);
      } else if (condition_.wait_until(lock, *deadline) ==
                 std::cv_status::timeout) {
        if (thread_.stopRequested.load())
          return stopped();
        return ready() ? WaitEnd::ready : WaitEnd::timedOut;
      }
    }
  }

private:
  WaitEnd stopped();

  ThreadState &thread_;
  std::condition_variable &condition_;
};

// Base of every object a handle can name. `mutex` guards the derived
// object's state and `changed` is notified whenever it changes.
class KernelObject : public std::enable_shared_from_this<KernelObject> {
public:
  virtual ~KernelObject() = default;

  // WaitForSingleObject on this object. The default: not waitable.
  virtual DWORD wait(DWORD milliseconds);

  // Called once, without the table's lock, when the handle has been closed.
  virtual void handleClosed() {}

  std::mutex mutex;
  std::condition_variable changed;
};

// Registers `object` and returns its new handle (never reused in the
// process), or null when out of memory.
HANDLE addHandle(std::shared_ptr<KernelObject> object);

// The object of `handle`, or null (with ERROR_INVALID_HANDLE set) when the
// handle is not open or names another kind of object.
std::shared_ptr<KernelObject> findObject(HANDLE handle);

template <typename T> std::shared_ptr<T> findObjectAs(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(findObject(handle));
  if (!object)
    SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

// A recursive mutex owned by the thread that waited for it.
class MutexObject : public KernelObject {
public:
  DWORD wait(DWORD milliseconds) override;
  // Makes the calling thread the owner of this new mutex.
  void takeInitialOwnership();
  BOOL release();
  // Gives the mutex up for `ownerId` as it ends.
  void abandon(DWORD ownerId);

private:
  // Records ownership by `thread`; requires `mutex` held and the mutex free.
  void own(ThreadState &thread);

  DWORD owner_ = 0; // guarded by mutex; 0 = free
  DWORD count_ = 0; // guarded by mutex
  bool abandoned_ = false;
};

} // namespace platform::kernel
