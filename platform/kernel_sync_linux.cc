// Mutexes and events.
#include "platform/kernel_objects_linux.h"

namespace platform::kernel {

// The entry in the thread's list holds a reference, so an owned mutex survives the closing of its
// handle and can still be abandoned when the thread ends.
void MutexObject::own(ThreadState &thread) {
  owner_ = thread.id;
  count_ = 1;
  thread.ownedMutexes.push_back(
      std::static_pointer_cast<MutexObject>(shared_from_this()));
}

// Needs the object to be held by a shared_ptr already, because own calls shared_from_this; it
// therefore cannot be done in the constructor.
void MutexObject::takeInitialOwnership() {
  std::lock_guard lock(mutex);
  own(currentThread());
}

DWORD MutexObject::wait(DWORD milliseconds) {
  ThreadState &self = currentThread();
  BlockingWait blocking(mutex, changed);
  std::unique_lock lock(mutex);
  // A nested wait by the owner must return here, as the condition below waits for owner_ to become
  // 0 and the owner would block on itself. A stopped thread skips this shortcut so that the wait
  // below can act on the stop.
  if (owner_ == self.id && !self.stopRequested.load()) {
    ++count_;
    return WAIT_OBJECT_0;
  }
  switch (blocking.until(lock, deadlineAfter(milliseconds),
                         [this] { return owner_ == 0; })) {
  case WaitEnd::ready:
    break;
  case WaitEnd::timedOut:
    return WAIT_TIMEOUT;
  case WaitEnd::stopped:
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  own(self);
  // The flag is cleared as it is read, so just one wait reports WAIT_ABANDONED. That caller owns
  // the mutex all the same and must release it.
  const bool wasAbandoned = std::exchange(abandoned_, false);
  return wasAbandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

BOOL MutexObject::release() {
  ThreadState &self = currentThread();
  {
    std::lock_guard lock(mutex);
    if (owner_ != self.id) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    // After two waits the first release takes the count from 2 to 1 and the mutex stays owned;
    // only the second one frees it.
    if (--count_ > 0)
      return TRUE;
    owner_ = 0;
  }
  changed.notify_all();
  // The list belongs to the calling thread, so it is changed without the lock. Erasing drops a
  // reference to this object, so the caller must hold one of its own during the call.
  auto &owned = self.ownedMutexes;
  for (auto it = owned.begin(); it != owned.end(); ++it) {
    if (it->get() == this) {
      owned.erase(it);
      break;
    }
  }
  return TRUE;
}

// Frees the mutex whatever its count, so an owner that waited twice leaves nothing behind. If the
// mutex has another owner or none, nothing changes.
void MutexObject::abandon(DWORD ownerId) {
  {
    std::lock_guard lock(mutex);
    if (owner_ != ownerId)
      return;
    owner_ = 0;
    count_ = 0;
    abandoned_ = true;
  }
  changed.notify_all();
}

namespace {

// A flag that threads wait for. With manual reset it stays set until it is reset; otherwise the
// wait that sees it clears it.
class EventObject : public KernelObject {
public:
  EventObject(bool manualReset, bool signalled)
      : manualReset_(manualReset), signalled_(signalled) {}

  DWORD wait(DWORD milliseconds) override {
    BlockingWait blocking(mutex, changed);
    std::unique_lock lock(mutex);
    switch (blocking.until(lock, deadlineAfter(milliseconds),
                           [this] { return signalled_; })) {
    case WaitEnd::ready:
      // The lock has been held since the flag was seen, so of several woken threads only one gets
      // an automatic event; the others find it clear and wait on.
      if (!manualReset_)
        signalled_ = false;
      return WAIT_OBJECT_0;
    case WaitEnd::timedOut:
      return WAIT_TIMEOUT;
    case WaitEnd::stopped:
      break;
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }

  void set(bool signalled) {
    {
      std::lock_guard lock(mutex);
      signalled_ = signalled;
    }
    // A reset can satisfy no wait, so it wakes nobody. Setting an event that is already set is not
    // counted: it still releases one automatic wait.
    if (signalled)
      changed.notify_all();
  }

private:
  const bool manualReset_;
  bool signalled_; // guarded by mutex
};

} // namespace
} // namespace platform::kernel

using namespace platform::kernel;

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
  // An empty name counts as no name and is accepted.
  if (name != nullptr && *name != '\0') {
    SetLastError(ERROR_INVALID_PARAMETER); // named objects are not emulated
    return nullptr;
  }
  try {
    auto mutex = std::make_shared<MutexObject>();
    // Ownership is taken before the handle exists, so no other thread can get the mutex first.
    if (initialOwner)
      mutex->takeInitialOwnership();
    HANDLE handle = addHandle(mutex);
    // Without this the calling thread's list would keep a mutex that no handle names.
    if (handle == nullptr && initialOwner)
      mutex->release();
    return handle;
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL ReleaseMutex(HANDLE handle) {
  auto mutex = findObjectAs<MutexObject>(handle);
  return mutex ? mutex->release() : FALSE;
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState,
                    LPCSTR name) {
  if (name != nullptr && *name != '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  try {
    return addHandle(
        std::make_shared<EventObject>(manualReset != 0, initialState != 0));
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL SetEvent(HANDLE handle) {
  auto event = findObjectAs<EventObject>(handle);
  if (!event)
    return FALSE;
  event->set(true);
  return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
  auto event = findObjectAs<EventObject>(handle);
  if (!event)
    return FALSE;
  event->set(false);
  return TRUE;
}
