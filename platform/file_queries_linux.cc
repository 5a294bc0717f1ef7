/*
 * Reads files and lists folders over the POSIX calls. Each public function maps its path with
 * hostPath, where an empty result means the path was refused with the last error already set. All
 * but isFolderItself then pass the host path to a helper shared by the narrow and wide forms.
 * Whole-file reads collect the pieces of the piecewise reader, and both listings run one template
 * with their own name conversion. System call failures are translated from errno, so errno has to
 * be read before another call changes it.
 */
#include "platform/file_queries.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/codepage.h"
#include "platform/errno_error_linux.h"
#include "platform/file_system.h"
#include "platform/unique_fd_linux.h"

namespace platform {
namespace {

struct DirCloser {
  void operator()(DIR *dir) const { ::closedir(dir); }
};

bool readHostFileInPieces(
    const std::string &host,
    const std::function<bool(std::span<const std::uint8_t>)> &take) {
  if (host.empty())
    return false;
  // O_NOCTTY matters because the file type is checked only after the open: a path naming a
  // terminal must not become the controlling terminal.
  const internal::UniqueFd file(
      ::open(host.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  const int fd = file.get();
  if (fd < 0)
    return internal::failMissingOr(host);
  struct stat status {};
  if (::fstat(fd, &status) != 0)
    return internal::failWithErrno();
  // A read-only open of a folder succeeds on Linux, so folders are refused here. Asking the
  // descriptor rather than the path checks the very file that will be read.
  if (!S_ISREG(status.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  std::vector<std::uint8_t> buffer(65536);
  // A read may return less than the buffer holds, so only 0 means the end. A file of 200000 bytes
  // takes at least three full pieces and one of 3392.
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got == 0)
      return true;
    if (got < 0) {
      if (errno == EINTR)
        continue;
      return internal::failWithErrno();
    }
    // A stop by `take` is the caller's own choice and sets no last error.
    if (!take({buffer.data(), static_cast<std::size_t>(got)}))
      return false;
  }
}

bool readHostFile(const std::string &host, std::vector<std::uint8_t> &bytes) {
  bytes.clear();
  const bool read =
      readHostFileInPieces(host, [&bytes](std::span<const std::uint8_t> piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return true;
      });
  // Pieces read before a failure are already in `bytes`, so they are dropped here.
  if (!read)
    bytes.clear();
  return read;
}

std::optional<std::uint64_t> hostFileLength(const std::string &host) {
  if (host.empty())
    return std::nullopt;
  struct stat status {};
  if (::stat(host.c_str(), &status) != 0) {
    internal::failMissingOr(host);
    return std::nullopt;
  }
  if (!S_ISREG(status.st_mode)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(status.st_size);
}

// Calls `take` with each name of the folder but "." and "..".
template <typename Take>
bool listHostFolder(const std::string &host, Take take) {
  if (host.empty())
    return false;
  const std::unique_ptr<DIR, DirCloser> dir(::opendir(host.c_str()));
  // A missing folder comes out as ERROR_PATH_NOT_FOUND here, since fileErrorOf maps ENOENT so;
  // failMissingOr could answer ERROR_FILE_NOT_FOUND.
  if (!dir)
    return internal::failWithErrno();
  // readdir returns null both at the end and on an error, and only errno tells them apart. It is
  // zeroed before each call because `take` may have changed it.
  errno = 0;
  while (const dirent *entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..")
      take(name);
    errno = 0;
  }
  if (errno != 0)
    return internal::failWithErrno();
  return true;
}

} // namespace

bool isFolderItself(std::u16string_view path) {
  const std::string host = hostPath(path);
  if (host.empty())
    return false;
  struct stat status {};
  // lstat looks at the last component without following it, so a link to a folder fails the
  // S_ISDIR test below.
  if (::lstat(host.c_str(), &status) != 0)
    return internal::failMissingOr(host);
  if (!S_ISDIR(status.st_mode)) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

bool readWholeFile(std::string_view path, std::vector<std::uint8_t> &bytes) {
  return readHostFile(hostPath(path), bytes);
}

bool readWholeFile(std::u16string_view path, std::vector<std::uint8_t> &bytes) {
  return readHostFile(hostPath(path), bytes);
}

bool readFileInPieces(
    std::u16string_view path,
    const std::function<bool(std::span<const std::uint8_t>)> &take) {
  return readHostFileInPieces(hostPath(path), take);
}

std::optional<std::uint64_t> fileLength(std::string_view path) {
  return hostFileLength(hostPath(path));
}

std::optional<std::uint64_t> fileLength(std::u16string_view path) {
  return hostFileLength(hostPath(path));
}

bool folderEntries(std::string_view path, std::vector<std::string> &names) {
  names.clear();
  const bool listed =
      listHostFolder(hostPath(path), [&](std::string_view name) {
        names.push_back(programText(name));
      });
  if (!listed)
    names.clear();
  return listed;
}

bool folderEntries(std::u16string_view path,
                   std::vector<std::u16string> &names) {
  names.clear();
  const bool listed =
      listHostFolder(hostPath(path), [&](std::string_view name) {
        names.push_back(wideFromUtf8(name));
      });
  if (!listed)
    names.clear();
  return listed;
}

} // namespace platform
