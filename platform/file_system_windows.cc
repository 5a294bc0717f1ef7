// Program paths over the W file calls.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/kernel.h"
#include "platform/wide_path_windows.h"

namespace platform::internal {

std::wstring longPathForm(std::wstring path) {
  const auto isLetter = [](wchar_t c) {
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
  };
  const bool drive = path.size() >= 3 && isLetter(path[0]) && path[1] == L':' &&
                     path[2] == L'\\';
  const bool share = path.starts_with(L"\\\\") &&
                     !path.starts_with(L"\\\\?\\") &&
                     !path.starts_with(L"\\\\.\\");
  if (!drive && !share)
    return path;
  std::wstring result =
      drive ? L"\\\\?\\" + path.substr(0, 3) : L"\\\\?\\UNC\\";
  std::wstring_view rest(path);
  rest.remove_prefix(drive ? 3 : 2);
  // A folder path may be written with its closing separator.
  const bool closing = rest.ends_with(L'\\');
  if (closing)
    rest.remove_suffix(1);
  if (rest.empty())
    return drive ? result : path;
  for (std::size_t start = 0; start <= rest.size();) {
    std::size_t end = rest.find(L'\\', start);
    if (end == std::wstring_view::npos)
      end = rest.size();
    std::wstring_view component = rest.substr(start, end - start);
    while (!component.empty() &&
           (component.back() == L'.' || component.back() == L' '))
      component.remove_suffix(1);
    if (component.empty())
      return path;
    if (start > 0)
      result += L'\\';
    result += component;
    start = end + 1;
  }
  if (closing)
    result += L'\\';
  return result;
}

std::wstring widePathAsShown(std::u16string_view programPath) {
  if (programPath.empty()) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return {};
  }
  if (programPath.find(u'\0') != std::u16string_view::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  std::wstring path(programPath.begin(), programPath.end());
  std::replace(path.begin(), path.end(), L'/', L'\\');
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find(L'\\', start);
    if (end == std::wstring::npos)
      end = path.size();
    const std::wstring_view component(path.data() + start, end - start);
    if (component == L"." || component == L"..") {
      SetLastError(ERROR_INVALID_NAME);
      return {};
    }
    start = end + 1;
  }
  return path;
}

std::wstring widePath(std::u16string_view programPath) {
  std::wstring path = widePathAsShown(programPath);
  return path.empty() ? path : longPathForm(std::move(path));
}

std::wstring widePath(std::string_view programPath) {
  if (programPath.find('\0') != std::string_view::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  // Separators are looked for after the conversion: a trail byte of 936
  // may be 0x5C.
  return widePath(std::u16string_view(wideText(programPath)));
}

// A string_view must not be built from a null pointer, so null is taken as the empty path.
std::wstring widePath(const char *programPath) {
  return widePath(std::string_view(programPath == nullptr ? "" : programPath));
}

// Cuts before the last "\": "a\b.jpg" gives "a", and a bare "b.jpg" gives an empty folder, meaning
// the current one. The separator is dropped, so a caller that appends a name has to add it back.
std::wstring folderOf(const std::wstring &path) {
  const std::size_t slash = path.rfind(L'\\');
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

DWORD fileAttributesFor(std::wstring_view path) {
  const std::size_t slash = path.rfind(L'\\');
  const std::wstring_view name =
      slash == std::wstring_view::npos ? path : path.substr(slash + 1);
  return name.starts_with(L'.') ? FILE_ATTRIBUTE_HIDDEN : FILE_ATTRIBUTE_NORMAL;
}

std::string programTextOf(std::wstring_view wide) {
  return programText(std::u16string(wide.begin(), wide.end()));
}

// Repeats WriteFile until every byte is out, since one call may take fewer than it was given. Zero
// bytes succeed without a call. After a failure an unknown part of the data may already be in the
// file.
bool writeAll(HANDLE file, const void *data, std::size_t size) {
  const auto *bytes = static_cast<const std::uint8_t *>(data);
  while (size > 0) {
    // WriteFile counts in a DWORD, so a call is given at most 1 GiB; 2.5 GiB goes out in at least
    // three calls.
    const DWORD piece =
        static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    // A successful call that wrote nothing counts as a failure, or the loop could spin forever.
    if (!::WriteFile(file, bytes, piece, &written, nullptr) || written == 0) {
      // One name for a full disk, whichever the file system gives.
      if (GetLastError() == ERROR_HANDLE_DISK_FULL)
        SetLastError(ERROR_DISK_FULL);
      else if (GetLastError() == ERROR_SUCCESS)
        SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

} // namespace platform::internal

namespace {

using platform::internal::UniqueFile;
using platform::internal::widePath;

// Gives the folder of the running executable without a trailing separator, or an empty string when
// the system call fails.
std::wstring executableFolder() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetModuleFileNameW(
        nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      return {};
    // A path that does not fit is truncated and the returned length equals the buffer size. Only a
    // smaller length is therefore complete; otherwise the buffer doubles, from 260 to 520 and so
    // on.
    if (length < buffer.size()) {
      std::wstring path(buffer.data(), length);
      const std::size_t slash = path.rfind(L'\\');
      path.resize(slash == std::wstring::npos ? 0 : slash);
      return path;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Threads: any; `value` under `mutex`.
struct ProgramFolder {
  std::mutex mutex;
  // No value means that the folder has not been looked up yet or that the choice was reset.
  std::optional<std::wstring> value; // guarded by mutex
};

// The local static is built on first use, under the language's own locking, so callers do not
// depend on the order of static initialization.
ProgramFolder &programFolderState() {
  static ProgramFolder state;
  return state;
}

} // namespace

namespace platform {

namespace {

// Passes a refused path on as an empty string, leaving the last error from widePath in place.
std::string hostPathOf(const std::wstring &wide) {
  if (wide.empty())
    return {};
  return utf8Text(std::u16string(wide.begin(), wide.end()));
}

// Looks up the executable's folder on first use and keeps the answer, even an empty one. The
// caller gets a copy made under the lock, so a later chooseProgramFolder cannot change it in the
// caller's hands.
std::wstring programFolderWide() {
  ProgramFolder &state = programFolderState();
  std::lock_guard lock(state.mutex);
  if (!state.value)
    state.value = executableFolder();
  return *state.value;
}

} // namespace

// Host paths are for people to read: they keep the form the program made.
std::string hostPath(std::string_view programPath) {
  if (programPath.find('\0') != std::string_view::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return {};
  }
  return hostPathOf(
      internal::widePathAsShown(std::u16string_view(wideText(programPath))));
}

std::string hostPath(std::u16string_view programPath) {
  return hostPathOf(internal::widePathAsShown(programPath));
}

// An empty folder drops the choice, and the next query goes back to the executable's folder. Other
// text is stored as given, without the checks and separator changes of widePath.
void chooseProgramFolder(std::u16string_view folder) {
  ProgramFolder &state = programFolderState();
  std::lock_guard lock(state.mutex);
  if (folder.empty())
    state.value.reset();
  else
    state.value = std::wstring(folder.begin(), folder.end());
}

void chooseProgramFolder(std::string_view folder) {
  chooseProgramFolder(std::u16string_view(wideText(folder)));
}

std::string programFolder() {
  return internal::programTextOf(programFolderWide());
}

std::u16string programFolderW() {
  const std::wstring folder = programFolderWide();
  return std::u16string(folder.begin(), folder.end());
}

namespace {

bool writeWholeFileAt(const std::wstring &wide,
                      std::span<const std::uint8_t> bytes) {
  if (wide.empty())
    return false;
  // No sharing: a second writer gets ERROR_SHARING_VIOLATION. Emptied only
  // once open, so that a file another call holds is left alone.
  UniqueFile file(
      ::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                    platform::internal::fileAttributesFor(wide), nullptr));
  if (!file.valid())
    return false;
  if (::GetFileType(file.get()) == FILE_TYPE_DISK &&
      !::SetEndOfFile(file.get()))
    return false;
  return platform::internal::writeAll(file.get(), bytes.data(), bytes.size()) &&
         file.close();
}

} // namespace

bool writeWholeFile(std::string_view path,
                    std::span<const std::uint8_t> bytes) {
  return writeWholeFileAt(widePath(path), bytes);
}

bool writeWholeFile(std::u16string_view path,
                    std::span<const std::uint8_t> bytes) {
  return writeWholeFileAt(widePath(path), bytes);
}

// If the write fails, commit is skipped and the target keeps its old contents.
bool writeFileAtomically(std::string_view path,
                         std::span<const std::uint8_t> bytes) {
  FileReplacement file(path);
  return file.write(bytes) && file.commit();
}

bool writeFileAtomically(std::u16string_view path,
                         std::span<const std::uint8_t> bytes) {
  FileReplacement file(path);
  return file.write(bytes) && file.commit();
}

namespace {

// Windows refuses to replace a file while another replace of it is under
// way or a reader holds it without delete sharing (ERROR_ACCESS_DENIED,
// ERROR_SHARING_VIOLATION); both pass in moments, so the replace is tried
// again with a short back-off, some 400 ms in all, before the refusal
// stands. The pauses are the layer's, so a stopped thread does not sit
// them out.
bool replaceFile(const std::wstring &from, const std::wstring &to) {
  constexpr DWORD kLongestPause = 50;
  constexpr DWORD kPatience = 400;
  DWORD pause = 1;
  // The pauses run 1, 2, 4, 8, 16, 32 and then 50 ms. The total is 363 after twelve and 413 after
  // thirteen, so the fourteenth refusal is final. The pause just slept is added before it is
  // doubled.
  for (DWORD waited = 0;;
       waited += pause, pause = std::min(pause * 2, kLongestPause)) {
    // Without the flag that allows copying, this is a rename within one volume, which holds
    // because the temporary is made in the target's folder.
    if (::MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING))
      return true;
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        waited >= kPatience) {
      SetLastError(error);
      return false;
    }
    // A stop may unwind from here. The temporary's name is still recorded then, so the destructor
    // of the FileReplacement deletes it.
    platform::Sleep(pause);
  }
}

} // namespace

FileReplacement::FileReplacement(std::string_view path) {
  open(widePath(path));
}

FileReplacement::FileReplacement(std::u16string_view path) {
  open(widePath(path));
}

// A constructor cannot return a failure, so a failed open leaves file_ invalid and the last error
// set; write and commit then return false.
void FileReplacement::open(std::wstring target) {
  target_ = std::move(target);
  if (target_.empty())
    return;
  // A trailing separator leaves no file name to replace.
  if (target_.back() == L'\\') {
    SetLastError(ERROR_INVALID_NAME);
    return;
  }
  // Shared by all replacements in the process; together with the process id it keeps threads and
  // processes from picking the same name.
  static std::atomic<unsigned> counter{0};
  std::wstring folder = internal::folderOf(target_);
  if (!folder.empty())
    folder += L'\\';
  // A leftover of an ended process with the same id may hold a name, so the next number is tried.
  // Any other error would meet the next name too and ends the search.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring temporary =
        folder + L".fotoloom-" + std::to_wstring(::GetCurrentProcessId()) +
        L"-" + std::to_wstring(counter.fetch_add(1)) + L".tmp";
    file_ = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file_ != INVALID_HANDLE_VALUE) {
      // Recorded only once the file was created here, so discard cannot delete a file that belongs
      // to someone else.
      temporary_ = temporary;
      return;
    }
    if (GetLastError() != ERROR_FILE_EXISTS)
      return;
  }
  SetLastError(ERROR_ALREADY_EXISTS);
}

FileReplacement::~FileReplacement() { discard(); }

// Closes before deleting, because the file was opened without delete sharing. Both members are
// reset on the way, so a second call does nothing.
void FileReplacement::discard() {
  if (file_ != INVALID_HANDLE_VALUE)
    ::CloseHandle(std::exchange(file_, INVALID_HANDLE_VALUE));
  if (!temporary_.empty())
    ::DeleteFileW(std::exchange(temporary_, {}).c_str());
}

bool FileReplacement::write(std::span<const std::uint8_t> bytes) {
  if (file_ == INVALID_HANDLE_VALUE)
    return false; // the last error is still the one that made it so
  if (!internal::writeAll(file_, bytes.data(), bytes.size())) {
    // The close and the delete in discard may change the last error, so the write's own is kept
    // across them.
    const DWORD error = GetLastError();
    discard();
    SetLastError(error);
    return false;
  }
  return true;
}

bool FileReplacement::commit() {
  if (file_ == INVALID_HANDLE_VALUE)
    return false;
  // The rename carries the temporary file's attributes over: only a file
  // whose own name hides it stays hidden, as a leftover does.
  const bool done =
      ::CloseHandle(std::exchange(file_, INVALID_HANDLE_VALUE)) &&
      ::SetFileAttributesW(temporary_.c_str(),
                           internal::fileAttributesFor(target_)) &&
      replaceFile(temporary_, target_);
  if (!done) {
    const DWORD error = GetLastError();
    discard();
    SetLastError(error);
    return false;
  }
  temporary_.clear();
  return true;
}

// A refused path returns FALSE with widePath's error and never reaches the system. The "::"
// matters in these wrappers: without it the W names would find this namespace's own functions.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes) {
  const std::wstring wide = widePath(path);
  return !wide.empty() && ::CreateDirectoryW(wide.c_str(), attributes);
}

BOOL DeleteFileA(LPCSTR path) {
  const std::wstring wide = widePath(path);
  return !wide.empty() && ::DeleteFileW(wide.c_str());
}

BOOL CreateDirectoryW(const char16_t *path, LPSECURITY_ATTRIBUTES attributes) {
  const std::wstring wide = widePath(
      path == nullptr ? std::u16string_view() : std::u16string_view(path));
  return !wide.empty() && ::CreateDirectoryW(wide.c_str(), attributes);
}

BOOL DeleteFileW(const char16_t *path) {
  const std::wstring wide = widePath(
      path == nullptr ? std::u16string_view() : std::u16string_view(path));
  return !wide.empty() && ::DeleteFileW(wide.c_str());
}

namespace testing {

void setProgramFolder(std::string_view folder) { chooseProgramFolder(folder); }

} // namespace testing

} // namespace platform
