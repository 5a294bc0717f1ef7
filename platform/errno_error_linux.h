// The Windows error code that stands for an errno value of a file call, as
// the file functions of this layer report it. Internal to platform/.
#pragma once

#include <sys/stat.h>

#include <cerrno>
#include <string>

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

// Sets the last error for errno after a call on `host` failed and answers
// false; as Windows says it, a missing file in an existing folder is not a
// missing folder.
inline bool failMissingOr(const std::string &host) {
  const int error = errno;
  const std::size_t slash = host.rfind('/');
  const std::string folder = slash == std::string::npos ? "."
                             : slash == 0               ? "/"
                                                        : host.substr(0, slash);
  struct stat parent {};
  if (error == ENOENT && ::stat(folder.c_str(), &parent) == 0 &&
      S_ISDIR(parent.st_mode)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  SetLastError(fileErrorOf(error));
  return false;
}

} // namespace platform::internal
