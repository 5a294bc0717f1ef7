// An advisory lock on a folder, so that two runs (two processes, or two
// downloads in one) never write one album folder at once: flock on the
// folder itself on Linux; on Windows, whose folders take no byte-range
// lock, LockFileEx on a hidden file ".fotoloom-lock" inside it, which stays
// (removing it would race with the next run's open). The system releases
// the lock when the holder ends in any way, a kill included. Advisory: it
// binds only the programs that ask for it.
//
// Threads: one object on one thread at a time; objects on other threads
// (or in other processes) for the same folder contend for the lock.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace platform {

class FolderLock {
public:
  enum class Attempt {
    held,       // this object holds the lock now
    busy,       // another holder has it
    unavailable // the folder cannot be opened or locked (missing, denied)
  };

  // Opens `folder` (a wide program path) for locking; locks nothing yet.
  explicit FolderLock(std::u16string_view folder);
  // Releases the lock when held.
  ~FolderLock();
  FolderLock(const FolderLock &) = delete;
  FolderLock &operator=(const FolderLock &) = delete;

  // Takes the lock without waiting; held again when this object has it.
  Attempt tryLock();

  // The name of the lock file on Windows, for code that lists the folder.
  static constexpr std::string_view kLockFileName = ".fotoloom-lock";

private:
  bool held_ = false;
#ifdef _WIN32
  HANDLE file_ = INVALID_HANDLE_VALUE;
#else
  int fd_ = -1;
#endif
};

} // namespace platform
