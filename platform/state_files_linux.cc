#include "platform/state_files.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/codepage.h"
#include "platform/errno_error_linux.h"
#include "platform/file_system.h"
#include "platform/unique_fd_linux.h"

namespace {

// A program path for an absolute host path: "/" becomes "\", which 0x2F
// never is inside a GBK pair.
std::string programPathOf(std::string_view host) {
  std::string path = platform::programText(host);
  for (char &c : path) {
    if (c == '/')
      c = '\\';
  }
  while (path.size() > 1 && path.back() == '\\')
    path.pop_back();
  return path;
}

} // namespace

namespace platform {

std::string userStateFolder() {
  const char *state = std::getenv("XDG_STATE_HOME");
  if (state != nullptr && state[0] == '/')
    return programPathOf(state);
  const char *home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/')
    return programPathOf(std::string(home) + "/.local/state");
  return {};
}

namespace {

bool appendToHostFile(const std::string &host,
                      std::span<const std::uint8_t> bytes) {
  if (host.empty())
    return false;
  internal::UniqueFd file(
      ::open(host.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY,
             0666));
  if (!file.valid() || !internal::writeAll(file.get(), bytes))
    return internal::failWithErrno();
  return file.close() || internal::failWithErrno();
}

} // namespace

bool appendToFile(std::string_view path, std::span<const std::uint8_t> bytes) {
  return appendToHostFile(hostPath(path), bytes);
}

bool appendToFile(std::u16string_view path,
                  std::span<const std::uint8_t> bytes) {
  return appendToHostFile(hostPath(path), bytes);
}

} // namespace platform

BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags) {
  const std::string from =
      platform::hostPath(existing == nullptr ? "" : existing);
  if (from.empty())
    return FALSE;
  const std::string to =
      platform::hostPath(replacement == nullptr ? "" : replacement);
  if (to.empty())
    return FALSE;
  const unsigned mode =
      (flags & MOVEFILE_REPLACE_EXISTING) != 0 ? 0 : RENAME_NOREPLACE;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), mode) != 0) {
    platform::internal::failWithErrno();
    return FALSE;
  }
  return TRUE;
}
