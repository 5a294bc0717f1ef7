#include "platform/file_times.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/errno_error_linux.h"
#include "platform/file_system.h"

namespace platform {

bool setModifiedTime(std::u16string_view path, std::int64_t unixSeconds) {
  if (unixSeconds < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::string host = hostPath(path);
  if (host.empty()) {
    return false;
  }
  const timespec times[2] = {{0, UTIME_OMIT},
                             {static_cast<time_t>(unixSeconds), 0}};
  if (::utimensat(AT_FDCWD, host.c_str(), times, 0) != 0) {
    return internal::failMissingOr(host);
  }
  return true;
}

std::optional<std::int64_t> modifiedTime(std::u16string_view path) {
  const std::string host = hostPath(path);
  if (host.empty()) {
    return std::nullopt;
  }
  struct stat status {};
  if (::stat(host.c_str(), &status) != 0) {
    internal::failMissingOr(host);
    return std::nullopt;
  }
  return static_cast<std::int64_t>(status.st_mtim.tv_sec);
}

} // namespace platform
