/*
 * Maps program paths to host paths with hostPath and carries out the file calls with POSIX system
 * calls, turning errno into the last error. An empty host path means that hostPath has already set
 * the error, so the functions that receive one simply return. Whole-file writes open the target
 * itself and are kept apart by a process-wide set of claims, while FileReplacement fills a
 * temporary neighbour and renames it over the target. The program folder is a second process-wide
 * state, guarded by its own mutex.
 */
#include "platform/file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/errno_error_linux.h"
#include "platform/unique_fd_linux.h"

namespace {

using platform::internal::UniqueFd;
using platform::internal::writeAll;

bool failWith(DWORD error) {
  SetLastError(error);
  return false;
}

using platform::internal::failWithErrno;

// The folder part of a host path: "." for a bare name, "/" for the root.
std::string folderOf(const std::string &path) {
  // "/photos/a.jpg" gives "/photos", "/a.jpg" gives "/" and "a.jpg" gives ".", so the result is
  // never empty and can be opened or joined as it is.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos)
    return ".";
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The files that writeWholeFile has open, by device and inode, so that a
// second writer of the same file is refused as Windows refuses a second
// opening without sharing.
class OpenForWriting {
public:
  using Key = std::pair<dev_t, ino_t>;

  // True only for the caller that inserted the key. Device and inode identify the file itself, so
  // two names linked to one file count as the same file. The set covers this process only.
  static bool claim(Key key) {
    std::lock_guard lock(mutex());
    return files().insert(key).second;
  }
  static void release(Key key) {
    std::lock_guard lock(mutex());
    files().erase(key);
  }

private:
  static std::mutex &mutex() {
    static std::mutex instance;
    return instance;
  }
  static std::set<Key> &files() {
    static std::set<Key> instance;
    return instance;
  }
};

// Holds a claim for the length of a scope, so that every return path of the writer gives it back.
class WriteClaim {
public:
  explicit WriteClaim(OpenForWriting::Key key)
      : key_(key), held_(OpenForWriting::claim(key)) {}
  ~WriteClaim() {
    // A refused claim must not release: the entry in the set belongs to the writer that got there
    // first.
    if (held_)
      OpenForWriting::release(key_);
  }
  WriteClaim(const WriteClaim &) = delete;
  WriteClaim &operator=(const WriteClaim &) = delete;

  bool held() const { return held_; }

private:
  OpenForWriting::Key key_;
  bool held_;
};

// Wide, so that a folder with characters beyond code page 936 stays whole.
std::u16string executableFolder() {
  std::vector<char> buffer(256);
  for (;;) {
    const ssize_t length =
        ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0)
      return {};
    // readlink neither terminates the text nor reports that it was cut. A length equal to the
    // buffer size may therefore be a cut path, and the loop tries again with twice the room (256,
    // 512, ...).
    if (static_cast<std::size_t>(length) < buffer.size()) {
      std::string path(buffer.data(), static_cast<std::size_t>(length));
      const std::size_t slash = path.rfind('/');
      // Without the executable's name "/opt/fotoloom/app" becomes "/opt/fotoloom"; an executable
      // directly in the root gives an empty text.
      path.resize(slash == std::string::npos ? 0 : slash);
      std::u16string folder = platform::wideFromUtf8(path);
      std::replace(folder.begin(), folder.end(), u'/', u'\\');
      return folder;
    }
    buffer.resize(buffer.size() * 2);
  }
}

struct ProgramFolder {
  std::mutex mutex;
  std::optional<std::u16string> value; // guarded by mutex
};

ProgramFolder &programFolderState() {
  static ProgramFolder state;
  return state;
}

} // namespace

namespace platform {

std::string hostPath(std::u16string_view programPath) {
  if (programPath.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  // The system calls take zero-terminated text and would silently act on the part before an
  // embedded zero.
  if (programPath.find(u'\0') != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  std::string path = utf8Text(programPath);
  std::replace(path.begin(), path.end(), '\\', '/');
  std::size_t start = 0;
  // Checks the text between separators, the last piece included: "a/.." yields "a" at 0 and ".."
  // at 2, and the second is refused. Empty pieces, as in "a//b" or after a trailing separator,
  // pass.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    const std::string_view component(path.data() + start, end - start);
    if (component == "." || component == "..") {
      SetLastError(ERROR_INVALID_NAME);
      return {};
    }
    start = end + 1;
  }
  return path;
}

// Through UTF-16: a GBK trail byte may be 0x5C, so separators are only found
// once the text is converted.
std::string hostPath(std::string_view programPath) {
  // The converted text is a temporary that lives until the call returns, long enough for the view.
  return hostPath(std::u16string_view(wideText(programPath)));
}

void chooseProgramFolder(std::u16string_view folder) {
  ProgramFolder &state = programFolderState();
  std::lock_guard lock(state.mutex);
  // Resetting only forgets the value; the next programFolderW call looks up the executable's
  // folder again.
  if (folder.empty())
    state.value.reset();
  else
    state.value = std::u16string(folder);
}

void chooseProgramFolder(std::string_view folder) {
  chooseProgramFolder(std::u16string_view(wideText(folder)));
}

std::u16string programFolderW() {
  ProgramFolder &state = programFolderState();
  std::lock_guard lock(state.mutex);
  // Looked up once and then kept, even when the lookup failed and gave an empty text. The caller
  // gets a copy made under the lock.
  if (!state.value)
    state.value = executableFolder();
  return *state.value;
}

std::string programFolder() { return programText(programFolderW()); }

namespace {

bool writeWholeHostFile(const std::string &host,
                        std::span<const std::uint8_t> bytes) {
  if (host.empty())
    return false;
  // Not truncated on opening: a file that another call is writing must be
  // left alone, which is only known once it is open.
  UniqueFd file(
      ::open(host.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666));
  if (!file.valid())
    return failWithErrno();
  struct stat status {};
  if (::fstat(file.get(), &status) != 0)
    return failWithErrno();
  // fstat on the open descriptor names the very file that was opened, even if the path has since
  // been renamed. The claim must come before ftruncate, or a refused call would already have
  // emptied the other writer's file.
  const WriteClaim claim({status.st_dev, status.st_ino});
  if (!claim.held())
    return failWith(ERROR_SHARING_VIOLATION);
  // Only a regular file has a length to empty; a pipe or device is written.
  if ((S_ISREG(status.st_mode) && ::ftruncate(file.get(), 0) != 0) ||
      !writeAll(file.get(), bytes) || !file.close())
    return failWithErrno();
  return true;
}

} // namespace

bool writeWholeFile(std::string_view path,
                    std::span<const std::uint8_t> bytes) {
  return writeWholeHostFile(hostPath(path), bytes);
}

bool writeWholeFile(std::u16string_view path,
                    std::span<const std::uint8_t> bytes) {
  return writeWholeHostFile(hostPath(path), bytes);
}

bool writeFileAtomically(std::string_view path,
                         std::span<const std::uint8_t> bytes) {
  FileReplacement file(path);
  // If the constructor failed, write returns false and leaves the constructor's error in place.
  return file.write(bytes) && file.commit();
}

bool writeFileAtomically(std::u16string_view path,
                         std::span<const std::uint8_t> bytes) {
  FileReplacement file(path);
  return file.write(bytes) && file.commit();
}

FileReplacement::FileReplacement(std::string_view path) {
  open(hostPath(path));
}

FileReplacement::FileReplacement(std::u16string_view path) {
  open(hostPath(path));
}

void FileReplacement::open(std::string target) {
  target_ = std::move(target);
  if (target_.empty())
    return;
  // A trailing separator names a folder, which a renamed file cannot replace.
  if (target_.back() == '/') {
    failWith(ERROR_INVALID_NAME);
    return;
  }
  // Shared by all objects, so threads of this process get different names; the process id in the
  // name separates running processes.
  static std::atomic<unsigned> counter{0};
  const std::string folder = folderOf(target_);
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, "/.fotoloom-%ld-%u.tmp",
                  static_cast<long>(::getpid()), counter.fetch_add(1));
    // In the target's own folder, because rename cannot move a file to another file system. For
    // the target "a.jpg", process 4242 and count 7 this is "./.fotoloom-4242-7.tmp".
    const std::string temporary = folder + name;
    fd_ = ::open(temporary.c_str(),
                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd_ >= 0) {
      temporary_ = temporary;
      return;
    }
    // O_EXCL makes a name that is already taken fail with EEXIST, for instance a leftover of a
    // killed process with the same id. Only that case is worth another number.
    if (errno != EEXIST) {
      failWithErrno();
      return;
    }
  }
  failWith(ERROR_ALREADY_EXISTS);
}

FileReplacement::~FileReplacement() { discard(); }

// May run repeatedly: exchange clears each member as it is used, so the destructor finds nothing
// to do after a commit or an earlier discard.
void FileReplacement::discard() {
  if (fd_ >= 0)
    ::close(std::exchange(fd_, -1));
  if (!temporary_.empty())
    ::unlink(std::exchange(temporary_, {}).c_str());
}

bool FileReplacement::write(std::span<const std::uint8_t> bytes) {
  if (fd_ < 0)
    return false; // the last error is still the one that made it so
  if (!writeAll(fd_, bytes)) {
    // Saved first, since close and unlink inside discard may overwrite errno.
    const int error = errno;
    discard();
    return failWith(platform::internal::fileErrorOf(error));
  }
  return true;
}

bool FileReplacement::commit() {
  if (fd_ < 0)
    return false;
  // fd_ is cleared whether or not close succeeds, so discard cannot close a descriptor number that
  // another thread may have been given meanwhile.
  const bool closed = ::close(std::exchange(fd_, -1)) == 0;
  if (!closed || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    discard();
    return failWith(platform::internal::fileErrorOf(error));
  }
  // The temporary name no longer exists after the rename; clearing it keeps the destructor from
  // unlinking it.
  temporary_.clear();
  return true;
}

namespace testing {

void setProgramFolder(std::string_view folder) { chooseProgramFolder(folder); }

} // namespace testing

} // namespace platform

namespace {

BOOL createHostDirectory(const std::string &host) {
  if (host.empty())
    return FALSE;
  if (::mkdir(host.c_str(), 0777) != 0) {
    failWithErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL deleteHostFile(const std::string &host) {
  if (host.empty())
    return FALSE;
  if (::unlink(host.c_str()) == 0)
    return TRUE;
  const int error = errno;
  struct stat parent {};
  // ENOENT stands for a missing file as well as a missing folder. If the parent is there, only the
  // file is missing; otherwise the general mapping decides. errno is saved above because stat may
  // change it.
  if (error == ENOENT && ::stat(folderOf(host).c_str(), &parent) == 0 &&
      S_ISDIR(parent.st_mode))
    SetLastError(ERROR_FILE_NOT_FOUND);
  else
    SetLastError(platform::internal::fileErrorOf(error));
  return FALSE;
}

// A view cannot be built from a null pointer; as an empty path, null ends in ERROR_PATH_NOT_FOUND
// from hostPath.
std::u16string_view wideOrEmpty(LPCWSTR path) {
  return path == nullptr ? std::u16string_view() : std::u16string_view(path);
}

} // namespace

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES) {
  return createHostDirectory(platform::hostPath(path == nullptr ? "" : path));
}

BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES) {
  return createHostDirectory(platform::hostPath(wideOrEmpty(path)));
}

BOOL DeleteFileA(LPCSTR path) {
  return deleteHostFile(platform::hostPath(path == nullptr ? "" : path));
}

BOOL DeleteFileW(LPCWSTR path) {
  return deleteHostFile(platform::hostPath(wideOrEmpty(path)));
}
