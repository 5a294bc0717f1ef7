// The handle table, interruptible waits and the calls common to all objects.
#include <exception>
#include <shared_mutex>
#include <unordered_map>

#include "platform/kernel_objects_linux.h"

namespace platform::kernel {
namespace {

class HandleTable {
public:
  HANDLE add(std::shared_ptr<KernelObject> object) {
    std::unique_lock lock(mutex_);
    // Values step by 4 like Windows' and are never reused, so a stale
    // handle can only fail, never reach another object.
    next_ += 4;
    objects_.emplace(next_, std::move(object));
    return reinterpret_cast<HANDLE>(next_);
  }

  std::shared_ptr<KernelObject> find(HANDLE handle) {
    std::shared_lock lock(mutex_);
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    return it == objects_.end() ? nullptr : it->second;
  }

  std::shared_ptr<KernelObject> remove(HANDLE handle) {
    std::unique_lock lock(mutex_);
    auto it = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it == objects_.end())
      return nullptr;
    auto object = std::move(it->second);
    objects_.erase(it);
    return object;
  }

private:
  std::shared_mutex mutex_;
  std::uintptr_t next_ = 0x100; // guarded by mutex_
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>>
      objects_; // guarded by mutex_
};

HandleTable &handleTable() {
  static NoDestructor<HandleTable> table;
  return *table;
}

std::atomic<DWORD> lastThreadId{0};

// State of a thread the layer did not start (the main thread, threads of
// libraries). It cannot be stopped; its mutexes are abandoned when it ends.
struct ForeignThread {
  ForeignThread() { state.id = lastThreadId += 4; }
  ~ForeignThread() { abandonOwnedMutexes(state); }
  ThreadState state;
};

thread_local ThreadState *current = nullptr;

} // namespace

DWORD newThreadId() { return lastThreadId += 4; }

void setCurrentThread(ThreadState *state) { current = state; }

ThreadState &currentThread() {
  if (current == nullptr) {
    thread_local ForeignThread foreign;
    current = &foreign.state;
  }
  return *current;
}

void requestStop(ThreadState &thread) {
  thread.stopRequested.store(true);
  std::lock_guard guard(thread.waitGuard);
  if (thread.waitMutex != nullptr) {
    // Taking the wait's mutex orders this wake-up after the waiter's check
    // of the flag, so the notification cannot be lost.
    std::lock_guard lock(*thread.waitMutex);
    thread.waitCondition->notify_all();
  }
}

void abandonOwnedMutexes(ThreadState &thread) {
  auto owned = std::move(thread.ownedMutexes);
  thread.ownedMutexes.clear();
  for (auto &mutex : owned)
    mutex->abandon(thread.id);
}

Deadline deadlineAfter(DWORD milliseconds) {
  if (milliseconds == INFINITE)
    return std::nullopt;
  return std::chrono::steady_clock::now() +
         std::chrono::milliseconds(milliseconds);
}

BlockingWait::BlockingWait(std::mutex &mutex,
                           std::condition_variable &condition)
    : thread_(currentThread()), condition_(condition) {
  std::lock_guard guard(thread_.waitGuard);
  thread_.waitMutex = &mutex;
  thread_.waitCondition = &condition;
}

BlockingWait::~BlockingWait() {
  std::lock_guard guard(thread_.waitGuard);
  thread_.waitMutex = nullptr;
  thread_.waitCondition = nullptr;
}

WaitEnd BlockingWait::stopped() {
  // A second exception while one unwinds would end the process, so a
  // wait in a destructor of a stopping thread just gives up.
  if (std::uncaught_exceptions() == 0)
    throw ThreadStop{};
  return WaitEnd::stopped;
}

DWORD KernelObject::wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

HANDLE addHandle(std::shared_ptr<KernelObject> object) {
  try {
    return handleTable().add(std::move(object));
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

std::shared_ptr<KernelObject> findObject(HANDLE handle) {
  auto object = handleTable().find(handle);
  if (!object)
    SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

} // namespace platform::kernel

using namespace platform::kernel;

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = findObject(handle);
  if (!object)
    return WAIT_FAILED;
  return object->wait(milliseconds);
}

BOOL CloseHandle(HANDLE handle) {
  auto object = handleTable().remove(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->handleClosed();
  return TRUE;
}

namespace platform {

bool stopRequested() { return currentThread().stopRequested.load(); }

void interruptionPoint() {
  if (stopRequested() && std::uncaught_exceptions() == 0)
    throw ThreadStop{};
}

} // namespace platform
