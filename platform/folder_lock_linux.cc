#include "platform/folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errno_error_linux.h"
#include "platform/file_system.h"

namespace platform {

FolderLock::FolderLock(std::u16string_view folder) {
  const std::string host = hostPath(folder);
  if (!host.empty()) {
    fd_ = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  }
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) {
    ::close(fd_); // releases the lock with the open file
  }
}

FolderLock::Attempt FolderLock::tryLock() {
  if (held_) {
    return Attempt::held;
  }
  if (fd_ < 0) {
    return Attempt::unavailable;
  }
  // Each open of the folder is a holder of its own, also within one
  // process.
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) {
      return Attempt::busy;
    }
    if (errno != EINTR) {
      internal::failWithErrno();
      return Attempt::unavailable;
    }
  }
  held_ = true;
  return Attempt::held;
}

} // namespace platform
