/*
 * Keeps a folder's lock as an exclusive lock on the first byte of a hidden file inside it. The
 * constructor opens or creates that file and tryLock locks the byte without waiting. A failed open
 * leaves the handle invalid, which tryLock reports as unavailable.
 */
#include "platform/folder_lock.h"

#include <windows.h>

#include "platform/codepage.h"
#include "platform/wide_path_windows.h"

namespace platform {

FolderLock::FolderLock(std::u16string_view folder) {
  const std::wstring path = internal::widePath(std::u16string(folder) + u"\\" +
                                               wideFromUtf8(kLockFileName));
  if (!path.empty()) {
    file_ =
        ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
  }
}

FolderLock::~FolderLock() {
  if (file_ != INVALID_HANDLE_VALUE) {
    // Unlocks the same byte that tryLock locked, before closing: the system may otherwise free the
    // lock only some time after the close.
    if (held_) {
      OVERLAPPED at{};
      ::UnlockFileEx(file_, 0, 1, 0, &at);
    }
    ::CloseHandle(file_);
  }
}

FolderLock::Attempt FolderLock::tryLock() {
  if (held_) {
    return Attempt::held;
  }
  if (file_ == INVALID_HANDLE_VALUE) {
    return Attempt::unavailable;
  }
  // Each handle is a holder of its own, also within one process.
  OVERLAPPED at{};
  if (!::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY,
                    0, 1, 0, &at)) {
    return ::GetLastError() == ERROR_LOCK_VIOLATION ? Attempt::busy
                                                    : Attempt::unavailable;
  }
  held_ = true;
  return Attempt::held;
}

} // namespace platform
