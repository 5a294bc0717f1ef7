// Threads with a cooperative stop, over the real CreateThread.
#include <algorithm>
#include <exception>
#include <memory>
#include <unordered_map>
#include <utility>

#include "platform/kernel.h"
#include "platform/no_destructor.h"
#include "platform/thread_stop_windows.h"

namespace platform::kernel {
namespace {

// Whatever the caller asks for, the system reserves whole 64 KiB units.
constexpr SIZE_T kStackGranularity = 64 * 1024;

thread_local ThreadControl *currentThreadControl = nullptr;

// Handed from CreateThread to the new thread, which owns it from then on.
struct Launch {
  std::shared_ptr<ThreadControl> control;
  LPTHREAD_START_ROUTINE start;
  LPVOID parameter;
};

// A control stays registered until its thread has ended for good, so that
// a stop request can always tell a finished layer thread from a foreign one.
// Threads: kept inside Registry, under its lock.
struct Registered {
  std::shared_ptr<ThreadControl> control;
  HANDLE thread; // our own duplicate, to see the thread end
};

// The controls of the layer's threads by thread id.
//
// Threads: any thread may call every member at once.
class Registry {
public:
  void add(DWORD id, std::shared_ptr<ThreadControl> control, HANDLE thread) {
    std::lock_guard lock(mutex_);
    pruneEnded();
    threads_[id] = Registered{std::move(control), thread};
  }

  std::shared_ptr<ThreadControl> find(DWORD id) {
    std::lock_guard lock(mutex_);
    pruneEnded();
    const auto found = threads_.find(id);
    return found == threads_.end() ? nullptr : found->second.control;
  }

private:
  // Requires mutex_.
  void pruneEnded() {
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (::WaitForSingleObject(it->second.thread, 0) == WAIT_OBJECT_0) {
        ::CloseHandle(it->second.thread);
        it = threads_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;
  std::unordered_map<DWORD, Registered> threads_; // guarded by mutex_
};

// Never destroyed: threads may still stop or end while the process exits.
Registry &registry() {
  static NoDestructor<Registry> instance;
  return *instance;
}

DWORD WINAPI threadTrampoline(LPVOID argument) {
  const std::unique_ptr<Launch> launch(static_cast<Launch *>(argument));
  ThreadControl &control = *launch->control;
  currentThreadControl = &control;
  DWORD exitCode = 0;
  try {
    // A thread stopped before it ran (or one that could not be registered)
    // never enters its routine.
    if (!control.stopRequested.load())
      exitCode = launch->start(launch->parameter);
  } catch (const ThreadStop &) {
  }
  currentThreadControl = nullptr;
  return control.stopRequested.load() ? control.stopCode.load() : exitCode;
}

// Its only job is to end the alertable wait it interrupts.
void CALLBACK wakeForStop(ULONG_PTR) {}

} // namespace

ThreadControl *currentControl() { return currentThreadControl; }

bool shouldUnwind() {
  return currentThreadControl != nullptr &&
         currentThreadControl->stopRequested.load() &&
         std::uncaught_exceptions() == 0;
}

CancellableCall::CancellableCall(void (*cancel)(void *), void *argument)
    : control_(currentThreadControl), cancel_(cancel), argument_(argument) {
  if (control_ == nullptr)
    return;
  std::lock_guard lock(control_->cancelMutex);
  control_->cancel = cancel;
  control_->cancelArgument = argument;
}

CancellableCall::~CancellableCall() {
  if (control_ == nullptr)
    return;
  std::lock_guard lock(control_->cancelMutex);
  control_->cancel = nullptr;
  control_->cancelArgument = nullptr;
}

void CancellableCall::cancelNow() {
  if (control_ == nullptr) {
    if (!std::exchange(cancelled_, true))
      cancel_(argument_);
    return;
  }
  std::lock_guard lock(control_->cancelMutex);
  if (control_->cancel != nullptr)
    control_->cancel(control_->cancelArgument);
  control_->cancel = nullptr;
  control_->cancelArgument = nullptr;
}

} // namespace platform::kernel

namespace platform {

using kernel::Launch;
using kernel::ThreadControl;

HANDLE CreateThread(LPSECURITY_ATTRIBUTES attributes, SIZE_T stackSize,
                    LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
  if (start == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto launch = std::make_unique<Launch>(
      Launch{std::make_shared<ThreadControl>(), start, parameter});
  std::shared_ptr<ThreadControl> control = launch->control;
  const SIZE_T reserve =
      stackSize == 0 ? 0 : std::max(stackSize, testing::minimumStackSize());
  // Suspended until registered, so that a stop request can never miss it.
  DWORD id = 0;
  HANDLE thread = ::CreateThread(
      attributes, reserve, kernel::threadTrampoline, launch.get(),
      CREATE_SUSPENDED | (reserve != 0 ? STACK_SIZE_PARAM_IS_A_RESERVATION : 0),
      &id);
  if (thread == nullptr)
    return nullptr;
  launch.release(); // now owned by the thread
  HANDLE watch = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), thread, ::GetCurrentProcess(),
                         &watch, SYNCHRONIZE, FALSE, 0)) {
    // Without a way to see it end, the thread may not run its routine: let
    // it go straight to its end instead of leaving it suspended for ever.
    const DWORD error = GetLastError();
    control->stopRequested = true;
    ::ResumeThread(thread);
    ::CloseHandle(thread);
    SetLastError(error);
    return nullptr;
  }
  kernel::registry().add(id, control, watch);
  if ((creationFlags & CREATE_SUSPENDED) == 0)
    ::ResumeThread(thread);
  if (threadId != nullptr)
    *threadId = id;
  return thread;
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode) {
  const DWORD id = ::GetThreadId(thread);
  if (id == 0)
    return FALSE;
  const std::shared_ptr<ThreadControl> control = kernel::registry().find(id);
  if (!control) {
    // A layer thread that has ended is no longer registered; any other
    // thread cannot be stopped without leaving its locks held.
    if (::WaitForSingleObject(thread, 0) == WAIT_OBJECT_0)
      return TRUE;
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (control->stopClaimed.exchange(true))
    return TRUE;
  control->stopCode = exitCode;
  control->stopRequested = true;
  // A thread still suspended since its creation goes straight to its end;
  // for a running one this changes nothing.
  ::ResumeThread(thread);
  ::QueueUserAPC(kernel::wakeForStop, thread, 0);
  std::lock_guard lock(control->cancelMutex);
  if (control->cancel != nullptr)
    control->cancel(control->cancelArgument);
  control->cancel = nullptr;
  control->cancelArgument = nullptr;
  return TRUE;
}

bool stopRequested() {
  const ThreadControl *control = kernel::currentControl();
  return control != nullptr && control->stopRequested.load();
}

void interruptionPoint() {
  if (kernel::shouldUnwind())
    throw kernel::ThreadStop{};
}

namespace testing {

SIZE_T minimumStackSize() { return kernel::kStackGranularity; }

SIZE_T currentThreadStackSize() {
  ULONG_PTR low = 0;
  ULONG_PTR high = 0;
  ::GetCurrentThreadStackLimits(&low, &high);
  return static_cast<SIZE_T>(high - low);
}

} // namespace testing
} // namespace platform
