/*
 * Finds the user's state folder from the environment, appends to files through a descriptor, and
 * renames files with MoveFileEx's results. Program paths pass through hostPath on the way in, and
 * an empty host path counts as failure before any system call. Failed system calls go through
 * failWithErrno, which gives callers their last error.
 */
#include "platform/state_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/codepage.h"
#include "platform/errno_error_linux.h"
#include "platform/file_system.h"
#include "platform/unique_fd_linux.h"

namespace {

// A wide program path for an absolute host path (UTF-8): "/" becomes "\".
std::u16string programPathOf(std::string_view host) {
  std::u16string path = platform::wideFromUtf8(host);
  std::replace(path.begin(), path.end(), u'/', u'\\');
  // "/var/state/" gives "\var\state"; the size check keeps the root "\" from becoming empty.
  while (path.size() > 1 && path.back() == u'\\')
    path.pop_back();
  return path;
}

} // namespace

namespace platform {

std::u16string userStateFolder() {
  const char *state = std::getenv("XDG_STATE_HOME");
  // An unset, empty or relative value falls through to HOME.
  if (state != nullptr && state[0] == '/')
    return programPathOf(state);
  const char *home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return programPathOf(std::string(home) + "/.local/state");
  return {};
}

bool AppendingFile::openHost(const std::string &host) {
  close();
  if (host.empty())
    return false;
  // O_APPEND makes the kernel move to the end for each write, so no seek is needed. O_CLOEXEC
  // keeps the descriptor out of programs started later, and the umask narrows 0666.
  fd_ = ::open(host.c_str(),
               O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
  return fd_ >= 0 || internal::failWithErrno();
}

bool AppendingFile::open(std::u16string_view path) {
  return openHost(hostPath(path));
}

bool AppendingFile::open(std::string_view path) {
  return openHost(hostPath(path));
}

bool AppendingFile::append(std::span<const std::uint8_t> bytes) {
  return fd_ >= 0 &&
         (internal::writeAll(fd_, bytes) || internal::failWithErrno());
}

bool AppendingFile::close() {
  // The member is cleared before closing: Linux releases the descriptor even when close reports an
  // error, and a second close could hit a number already reused.
  const int fd = std::exchange(fd_, -1);
  return fd < 0 || ::close(fd) == 0 || internal::failWithErrno();
}

} // namespace platform

namespace {

BOOL moveHostFile(const std::string &from, const std::string &to, DWORD flags) {
  if (from.empty() || to.empty())
    return FALSE;
  // RENAME_NOREPLACE has the kernel check and rename in one step, so a file that appears meanwhile
  // is not overwritten.
  const unsigned mode =
      (flags & MOVEFILE_REPLACE_EXISTING) != 0 ? 0 : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), mode) != 0) {
    platform::internal::failWithErrno();
    return FALSE;
  }
  return TRUE;
}

} // namespace

BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags) {
  const std::string from =
      platform::hostPath(existing == nullptr ? "" : existing);
  // Stops before `replacement` is converted, so the last error still concerns `existing`.
  if (from.empty())
    return FALSE;
  return moveHostFile(
      from, platform::hostPath(replacement == nullptr ? "" : replacement),
      flags);
}

BOOL MoveFileExW(LPCWSTR existing, LPCWSTR replacement, DWORD flags) {
  const std::string from = platform::hostPath(
      existing == nullptr ? std::u16string_view() : existing);
  if (from.empty())
    return FALSE;
  return moveHostFile(from,
                      platform::hostPath(replacement == nullptr
                                             ? std::u16string_view()
                                             : replacement),
                      flags);
}
