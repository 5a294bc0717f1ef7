// The Windows error code that stands for an errno value of a file call, as
// the file functions of this layer report it. Internal to platform/.
#pragma once

#include <cerrno>

#include "platform/file_system.h"

namespace platform::internal {

inline DWORD fileErrorOf(int error) {
  switch (error) {
  case EEXIST:
    return ERROR_ALREADY_EXISTS;
  case ENOENT:
  case ENOTDIR:
    return ERROR_PATH_NOT_FOUND;
  case EACCES:
  case EPERM:
  case EROFS:
  case EISDIR:
    return ERROR_ACCESS_DENIED;
  case ENAMETOOLONG:
    return ERROR_FILENAME_EXCED_RANGE;
  case ENOSPC:
  case EDQUOT:
    return ERROR_DISK_FULL;
  default:
    return ERROR_WRITE_FAULT;
  }
}

// Sets the last error for errno and answers false.
inline bool failWithErrno() {
  SetLastError(fileErrorOf(errno));
  return false;
}

} // namespace platform::internal
