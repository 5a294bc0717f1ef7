// The I/O completion port as a FIFO packet queue.
#include <deque>

#include "platform/kernel_objects_linux.h"

namespace platform::kernel {
namespace {

// One queued completion. The three values are handed through unchanged; the overlapped pointer is
// never dereferenced here, so what it points to stays the poster's concern.
struct Packet {
  DWORD bytes;
  ULONG_PTR key;
  LPOVERLAPPED overlapped;
};

// A port is a queue plus a closed flag, both under the object's mutex. Once closed_ is set it
// stays set and the queue stays empty, because handleClosed clears it and post refuses new
// packets.
class PortObject : public KernelObject {
public:
  bool post(const Packet &packet) {
    {
      std::lock_guard lock(mutex);
      // A caller may have looked the port up just before another thread closed its handle, so the
      // object can still be reached after closing.
      if (closed_)
        return false;
      packets_.push_back(packet);
    }
    // Wakes all waiters, but each rechecks the queue under the lock, so one packet satisfies one
    // thread and the others block again.
    changed.notify_all();
    return true;
  }

  // Takes the oldest packet. On failure: WAIT_TIMEOUT, or
  // ERROR_ABANDONED_WAIT_0 once the port has been closed.
  bool take(Packet &packet, DWORD milliseconds, DWORD &error) {
    // Comes before the lock so that it is constructed without the mutex held and destroyed after
    // the mutex has been released.
    BlockingWait blocking(mutex, changed);
    std::unique_lock lock(mutex);
    ++waiting_;
    // The destructor keeps the count right on each way out, including a ThreadStop thrown from the
    // wait. It must be declared after the lock so that it is destroyed first.
    struct Leaving {
      int &count;
      ~Leaving() { --count; } // the lock is held again whenever this runs
    } leaving{waiting_};
    switch (blocking.until(lock, deadlineAfter(milliseconds),
                           [this] { return closed_ || !packets_.empty(); })) {
    case WaitEnd::ready:
      break;
    case WaitEnd::timedOut:
      error = WAIT_TIMEOUT;
      return false;
    case WaitEnd::stopped:
      error = ERROR_ABANDONED_WAIT_0;
      return false;
    }
    // The wait also ends as ready when the port closes, so this must be ruled out before front()
    // is called on a queue that would be empty.
    if (closed_) {
      error = ERROR_ABANDONED_WAIT_0;
      return false;
    }
    packet = packets_.front();
    packets_.pop_front();
    return true;
  }

  // Threads inside take hold their own reference, so the port outlives its handle until they have
  // left. Packets not yet taken are dropped.
  void handleClosed() override {
    {
      std::lock_guard lock(mutex);
      closed_ = true;
      packets_.clear();
    }
    changed.notify_all();
  }

  int waiting() {
    std::lock_guard lock(mutex);
    return waiting_;
  }

private:
  bool closed_ = false;        // guarded by mutex
  std::deque<Packet> packets_; // guarded by mutex
  int waiting_ = 0;            // threads in take; guarded by mutex
};

} // namespace
} // namespace platform::kernel

using namespace platform::kernel;

HANDLE CreateIoCompletionPort(HANDLE fileHandle, HANDLE existingPort, ULONG_PTR,
                              DWORD) {
  // Only the form that makes a new port is accepted; the key and thread count parameters are
  // ignored.
  if (fileHandle != INVALID_HANDLE_VALUE || existingPort != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER); // file handles are not emulated
    return nullptr;
  }
  try {
    return addHandle(std::make_shared<PortObject>());
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL PostQueuedCompletionStatus(HANDLE handle, DWORD bytesTransferred,
                                ULONG_PTR completionKey,
                                LPOVERLAPPED overlapped) {
  auto port = findObjectAs<PortObject>(handle);
  if (!port)
    return FALSE;
  try {
    if (port->post({bytesTransferred, completionKey, overlapped}))
      return TRUE;
    // The port was closed between the lookup and the post, which is reported just like a handle
    // that was already closed.
    SetLastError(ERROR_INVALID_HANDLE);
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  }
  return FALSE;
}

BOOL GetQueuedCompletionStatus(HANDLE handle, LPDWORD bytesTransferred,
                               PULONG_PTR completionKey,
                               LPOVERLAPPED *overlapped, DWORD milliseconds) {
  // Cleared before the lookup so that each failure path leaves null here, which lets a caller tell
  // a failed wait from a failed operation. The byte count and key are left untouched on failure.
  if (overlapped != nullptr)
    *overlapped = nullptr;
  auto port = findObjectAs<PortObject>(handle);
  if (!port)
    return FALSE;
  Packet packet{};
  DWORD error = ERROR_SUCCESS;
  if (!port->take(packet, milliseconds, error)) {
    SetLastError(error);
    return FALSE;
  }
  if (bytesTransferred != nullptr)
    *bytesTransferred = packet.bytes;
  if (completionKey != nullptr)
    *completionKey = packet.key;
  if (overlapped != nullptr)
    *overlapped = packet.overlapped;
  return TRUE;
}

namespace platform::testing {

// The count is a snapshot and may be out of date on return. A handle that is not an open port
// gives 0.
int portWaiters(HANDLE port) {
  auto object = findObjectAs<PortObject>(port);
  return object ? object->waiting() : 0;
}

} // namespace platform::testing
