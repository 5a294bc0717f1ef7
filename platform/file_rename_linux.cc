#include "platform/file_rename.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/errno_error_linux.h"
#include "platform/file_system.h"

namespace platform {

bool renameFileNoReplace(std::u16string_view from, std::u16string_view to) {
  const std::string source = hostPath(from);
  const std::string target = hostPath(to);
  if (source.empty() || target.empty()) {
    return false;
  }
  if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(),
                  RENAME_NOREPLACE) == 0) {
    return true;
  }
  if (errno != EINVAL) {
    return internal::failWithErrno();
  }
  // A file system without RENAME_NOREPLACE: a hard link refuses an
  // existing target just as well.
  if (::link(source.c_str(), target.c_str()) != 0) {
    return internal::failWithErrno();
  }
  ::unlink(source.c_str());
  return true;
}

} // namespace platform
