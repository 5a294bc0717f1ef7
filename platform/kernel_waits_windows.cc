// Sleep, the waits and the completion-port dequeue as interruption points,
// and the tick count with the tests' offset.
#include <atomic>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>

#include "platform/kernel.h"
#include "platform/no_destructor.h"
#include "platform/thread_stop_windows.h"

namespace platform::kernel {
namespace {

std::atomic<DWORD> tickCountOffset{0};

// What is left of a wait of `milliseconds` that began at `start`.
DWORD remaining(DWORD milliseconds, ULONGLONG start) {
  if (milliseconds == INFINITE)
    return INFINITE;
  const ULONGLONG spent = ::GetTickCount64() - start;
  return spent >= milliseconds ? 0 : static_cast<DWORD>(milliseconds - spent);
}

// A stopped thread unwinds; one that is already unwinding (a wait in a
// destructor) gets false instead, so that it is not unwound twice.
bool stopNow(const ThreadControl &control) {
  if (!control.stopRequested.load())
    return false;
  if (std::uncaught_exceptions() == 0)
    throw ThreadStop{};
  return true;
}

// The threads blocked in GetQueuedCompletionStatus, per port, and the ports
// being closed, which no new waiter may enter.
//
// Threads: any thread may call every member at once.
class PortWaiters {
public:
  // False, counting nothing, when the port is being closed.
  bool enter(HANDLE port) {
    std::lock_guard lock(mutex_);
    if (closing_.contains(port))
      return false;
    ++counts_[port];
    return true;
  }
  void leave(HANDLE port) {
    {
      std::lock_guard lock(mutex_);
      if (--counts_[port] == 0)
        counts_.erase(port);
    }
    left_.notify_all();
  }
  int count(HANDLE port) {
    std::lock_guard lock(mutex_);
    const auto found = counts_.find(port);
    return found == counts_.end() ? 0 : found->second;
  }
  // Closes the door on new waiters; gives the number already in.
  int beginClose(HANDLE port) {
    std::lock_guard lock(mutex_);
    closing_.insert(port);
    const auto found = counts_.find(port);
    return found == counts_.end() ? 0 : found->second;
  }
  void awaitNone(HANDLE port) {
    std::unique_lock lock(mutex_);
    left_.wait(lock, [&] { return !counts_.contains(port); });
  }
  void endClose(HANDLE port) {
    std::lock_guard lock(mutex_);
    closing_.erase(port);
  }

private:
  std::mutex mutex_;
  std::condition_variable left_;
  std::map<HANDLE, int> counts_; // guarded by mutex_
  std::set<HANDLE> closing_;     // guarded by mutex_
};

PortWaiters &portWaiters() {
  static NoDestructor<PortWaiters> instance;
  return *instance;
}

// Dequeued by a waiter when its port is being closed: both its key and its
// record are this object's address, which no packet of the program carries.
char closingPort;

ULONG_PTR closingKey() { return reinterpret_cast<ULONG_PTR>(&closingPort); }

bool isClosingPacket(ULONG_PTR key, const void *overlapped) {
  return key == closingKey() && overlapped == &closingPort;
}

// Counts the calling thread as waiting on a port for its lifetime.
//
// Threads: made and destroyed on the waiting thread.
class PortWait {
public:
  explicit PortWait(HANDLE port)
      : port_(port), entered_(portWaiters().enter(port)) {}
  // Keeps the wait's last error: the runtime's locking may change it.
  ~PortWait() {
    if (!entered_)
      return;
    const DWORD error = GetLastError();
    portWaiters().leave(port_);
    SetLastError(error);
  }
  // False when the port was being closed, so that the wait must not begin.
  bool entered() const { return entered_; }
  PortWait(const PortWait &) = delete;
  PortWait &operator=(const PortWait &) = delete;

private:
  HANDLE port_;
  bool entered_;
};

} // namespace
} // namespace platform::kernel

namespace platform {

using kernel::ThreadControl;

void Sleep(DWORD milliseconds) {
  const ThreadControl *control = kernel::currentControl();
  if (control == nullptr) {
    ::Sleep(milliseconds);
    return;
  }
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    if (kernel::stopNow(*control))
      return;
    const DWORD left = kernel::remaining(milliseconds, start);
    if (::SleepEx(left, TRUE) != WAIT_IO_COMPLETION || left == 0)
      return;
  }
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  const ThreadControl *control = kernel::currentControl();
  if (control == nullptr)
    return ::WaitForSingleObject(handle, milliseconds);
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    if (kernel::stopNow(*control)) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    const DWORD result = ::WaitForSingleObjectEx(
        handle, kernel::remaining(milliseconds, start), TRUE);
    if (result != WAIT_IO_COMPLETION)
      return result;
  }
}

BOOL GetQueuedCompletionStatus(HANDLE port, LPDWORD bytesTransferred,
                               PULONG_PTR completionKey,
                               LPOVERLAPPED *overlapped, DWORD milliseconds) {
  const kernel::PortWait counted(port);
  if (!counted.entered()) {
    *overlapped = nullptr;
    SetLastError(ERROR_ABANDONED_WAIT_0);
    return FALSE;
  }
  const ThreadControl *control = kernel::currentControl();
  if (control == nullptr) {
    const BOOL taken = ::GetQueuedCompletionStatus(
        port, bytesTransferred, completionKey,
        reinterpret_cast<::LPOVERLAPPED *>(overlapped), milliseconds);
    if (taken && kernel::isClosingPacket(*completionKey, *overlapped)) {
      *overlapped = nullptr;
      SetLastError(ERROR_ABANDONED_WAIT_0);
      return FALSE;
    }
    return taken;
  }
  const ULONGLONG start = ::GetTickCount64();
  for (;;) {
    if (kernel::stopNow(*control)) {
      *overlapped = nullptr;
      SetLastError(ERROR_ABANDONED_WAIT_0);
      return FALSE;
    }
    // The Ex form is the one that can be alertable. The ports of this
    // program carry posted packets only, so a dequeued entry is a success.
    OVERLAPPED_ENTRY entry{};
    ULONG removed = 0;
    if (::GetQueuedCompletionStatusEx(port, &entry, 1, &removed,
                                      kernel::remaining(milliseconds, start),
                                      TRUE) &&
        removed == 1) {
      if (kernel::isClosingPacket(entry.lpCompletionKey, entry.lpOverlapped)) {
        *overlapped = nullptr;
        SetLastError(ERROR_ABANDONED_WAIT_0);
        return FALSE;
      }
      *bytesTransferred = entry.dwNumberOfBytesTransferred;
      *completionKey = entry.lpCompletionKey;
      *overlapped = reinterpret_cast<LPOVERLAPPED>(entry.lpOverlapped);
      return TRUE;
    }
    const DWORD error = GetLastError();
    if (error != WAIT_IO_COMPLETION) {
      *overlapped = nullptr;
      SetLastError(error);
      return FALSE;
    }
  }
}

BOOL CloseHandle(HANDLE handle) {
  // One packet for each waiter already in, and the close waits until they
  // have left, so that none begins its wait on a closed handle.
  kernel::PortWaiters &waiters = kernel::portWaiters();
  const int inside = waiters.beginClose(handle);
  for (int i = 0; i < inside; ++i)
    ::PostQueuedCompletionStatus(
        handle, 0, kernel::closingKey(),
        reinterpret_cast<::LPOVERLAPPED>(&kernel::closingPort));
  if (inside > 0)
    waiters.awaitNone(handle);
  const BOOL closed = ::CloseHandle(handle);
  waiters.endClose(handle);
  return closed;
}

DWORD GetTickCount() {
  return ::GetTickCount() +
         kernel::tickCountOffset.load(std::memory_order_relaxed);
}

namespace testing {

void setTickCountOffset(DWORD offset) {
  kernel::tickCountOffset.store(offset, std::memory_order_relaxed);
}

int portWaiters(HANDLE port) { return kernel::portWaiters().count(port); }

} // namespace testing
} // namespace platform
