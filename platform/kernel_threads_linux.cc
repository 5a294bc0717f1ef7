// Threads with a cooperative stop, Sleep and the tick count.
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include "platform/kernel_objects_linux.h"

namespace platform::kernel {
namespace {

// One thread as a waitable object, shared by its handle and the running thread. ended_ goes from
// false to true once and never back, so each later wait succeeds and none uses up the end.
class ThreadObject : public KernelObject {
public:
  ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended)
      : start_(start), parameter_(parameter), suspended_(suspended) {
    state.id = newThreadId();
    state.startedByLayer = true;
  }

  DWORD wait(DWORD milliseconds) override {
    BlockingWait blocking(mutex, changed);
    std::unique_lock lock(mutex);
    switch (blocking.until(lock, deadlineAfter(milliseconds),
                           [this] { return ended_; })) {
    case WaitEnd::ready:
      return WAIT_OBJECT_0;
    case WaitEnd::timedOut:
      return WAIT_TIMEOUT;
    case WaitEnd::stopped:
      break;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }

  // The body of the new thread, on that thread.
  void run() {
    setCurrentThread(&state);
    DWORD exitCode = 0;
    try {
      // Inside the try, so a stop sent to a suspended thread ends it without start_ being called.
      waitUntilResumed();
      exitCode = start_(parameter_);
    } catch (const ThreadStop &) {
    }
    // Abandon first: whoever sees the thread ended may take its mutexes.
    abandonOwnedMutexes(state);
    {
      std::lock_guard lock(mutex);
      ended_ = true;
      // A stop beats the routine's own result: if the routine returns 42 after a stop with 77 was
      // requested, the exit code is 77.
      exitCode_ = state.stopRequested.load() ? stopCode_ : exitCode;
    }
    // A waiter may already have seen ended_ and dropped its reference; the one held by
    // threadTrampoline keeps changed alive for this call.
    changed.notify_all();
    // state lives in this object, which may be destroyed soon after run() returns.
    setCurrentThread(nullptr);
  }

  // Returns the suspend count before the call, which is 1 or 0 because suspended_ is a flag, not a
  // counter.
  DWORD resume() {
    {
      std::lock_guard lock(mutex);
      if (!suspended_)
        return 0;
      suspended_ = false;
    }
    changed.notify_all();
    return 1;
  }

  void terminate(DWORD exitCode) {
    {
      std::lock_guard lock(mutex);
      if (ended_ || state.stopRequested.load())
        return;
      stopCode_ = exitCode;
    }
    // The code is stored before the stop is requested, so run() never sees a stop without its
    // code. The mutex is free again by now, since the stopped thread needs it to record its end.
    requestStop(state);
  }

  DWORD exitCode() {
    std::lock_guard lock(mutex);
    return ended_ ? exitCode_ : STILL_ACTIVE;
  }

  ThreadState state;

private:
  void waitUntilResumed() {
    BlockingWait blocking(mutex, changed);
    std::unique_lock lock(mutex);
    blocking.until(lock, std::nullopt, [this] { return !suspended_; });
  }

  const LPTHREAD_START_ROUTINE start_;
  const LPVOID parameter_;
  bool suspended_;     // guarded by mutex
  bool ended_ = false; // guarded by mutex
  DWORD exitCode_ = 0; // guarded by mutex
  DWORD stopCode_ = 0; // guarded by mutex
};

void *threadTrampoline(void *launch) {
  // The thread holds its own reference for as long as it runs.
  std::unique_ptr<std::shared_ptr<ThreadObject>> self(
      static_cast<std::shared_ptr<ThreadObject> *>(launch));
  (*self)->run();
  return nullptr;
}

SIZE_T minimumStackSize() {
  const long system = sysconf(_SC_THREAD_STACK_MIN);
  return system > 0 ? static_cast<SIZE_T>(system) : PTHREAD_STACK_MIN;
}

class ThreadAttributes {
public:
  ThreadAttributes() { ok_ = pthread_attr_init(&attributes_) == 0; }
  ~ThreadAttributes() {
    if (ok_)
      pthread_attr_destroy(&attributes_);
  }
  ThreadAttributes(const ThreadAttributes &) = delete;
  ThreadAttributes &operator=(const ThreadAttributes &) = delete;

  // Detached, because nothing joins the thread: its end is told through ended_ instead. A size of
  // 0 keeps the system's default.
  bool configure(SIZE_T stackSize) {
    if (!ok_ ||
        pthread_attr_setdetachstate(&attributes_, PTHREAD_CREATE_DETACHED) != 0)
      return false;
    if (stackSize == 0)
      return true;
    const SIZE_T page = static_cast<SIZE_T>(sysconf(_SC_PAGESIZE));
    SIZE_T size = std::max(stackSize, minimumStackSize());
    // Rounds up to whole pages: with 4096-byte pages, 16385 becomes (16385 + 4095) / 4096 = 5
    // pages, or 20480 bytes.
    size = (size + page - 1) / page * page;
    return pthread_attr_setstacksize(&attributes_, size) == 0;
  }

  pthread_attr_t *get() { return &attributes_; }

private:
  pthread_attr_t attributes_;
  bool ok_ = false;
};

std::atomic<DWORD> tickCountOffset{0};

} // namespace
} // namespace platform::kernel

using namespace platform::kernel;

// Security attributes are ignored, and CREATE_SUSPENDED is the one flag looked at.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    auto thread = std::make_shared<ThreadObject>(
        start, parameter, (creationFlags & CREATE_SUSPENDED) != 0);
    ThreadAttributes attributes;
    if (!attributes.configure(stackSize)) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
    // The handle exists before the thread runs, so the thread can never
    // end before its creator holds the handle.
    HANDLE handle = addHandle(thread);
    if (handle == nullptr)
      return nullptr;
    auto launch = std::make_unique<std::shared_ptr<ThreadObject>>(thread);
    pthread_t id;
    if (pthread_create(&id, attributes.get(), threadTrampoline, launch.get()) !=
        0) {
      // Closed before the error is set, so that nothing CloseHandle does can replace the code.
      CloseHandle(handle);
      SetLastError(ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
    launch.release(); // now owned by the thread
    // Written after the thread has been started, so the routine can't count on finding its id
    // there.
    if (threadId != nullptr)
      *threadId = thread->state.id;
    return handle;
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

DWORD ResumeThread(HANDLE handle) {
  auto thread = findObjectAs<ThreadObject>(handle);
  return thread ? thread->resume() : static_cast<DWORD>(-1);
}

BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
  auto thread = findObjectAs<ThreadObject>(handle);
  if (!thread)
    return FALSE;
  if (exitCode == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *exitCode = thread->exitCode();
  return TRUE;
}

// Only asks: TRUE means that the handle named a thread, not that the thread has ended. Wait on the
// handle before relying on its end.
BOOL TerminateThread(HANDLE handle, DWORD exitCode) {
  auto thread = findObjectAs<ThreadObject>(handle);
  if (!thread)
    return FALSE;
  thread->terminate(exitCode);
  return TRUE;
}

DWORD GetCurrentThreadId() { return currentThread().id; }

void Sleep(DWORD milliseconds) {
  ThreadState &self = currentThread();
  if (milliseconds == 0) {
    platform::interruptionPoint();
    sched_yield();
    return;
  }
  BlockingWait blocking(self.sleepMutex, self.sleepCondition);
  std::unique_lock lock(self.sleepMutex);
  // The predicate is never true, so a stray wakeup can't cut the sleep short; time or a stop ends
  // it.
  blocking.until(lock, deadlineAfter(milliseconds), [] { return false; });
}

DWORD GetTickCount() {
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
  // Keeps the low 32 bits, so the count wraps after about 49.7 days: 4294967301 ms gives 5. Take
  // differences of two counts in DWORD arithmetic, which stays right across one wrap.
  return static_cast<DWORD>(static_cast<std::uint64_t>(now.count())) +
         tickCountOffset.load(std::memory_order_relaxed);
}

namespace platform::testing {

void setTickCountOffset(DWORD offset) {
  kernel::tickCountOffset.store(offset, std::memory_order_relaxed);
}

SIZE_T minimumStackSize() { return kernel::minimumStackSize(); }

SIZE_T currentThreadStackSize() {
  pthread_attr_t attributes;
  if (pthread_getattr_np(pthread_self(), &attributes) != 0)
    return 0;
  size_t size = 0;
  pthread_attr_getstacksize(&attributes, &size);
  pthread_attr_destroy(&attributes);
  return size;
}

} // namespace platform::testing
