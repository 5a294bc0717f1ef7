// The user's state folder, appending and replacing over the W calls.
#include <algorithm>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/state_files.h"
#include "platform/wide_path_windows.h"

namespace platform {

using internal::widePath;

// Reads LOCALAPPDATA with a buffer that grows until the value fits, then drops trailing
// backslashes. An unset or empty variable gives length 0 and so an empty path.
std::u16string userStateFolder() {
  // The per-user, per-machine application data folder is Windows' place
  // for logs and caches.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetEnvironmentVariableW(
        L"LOCALAPPDATA", buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      return {};
    // When the value fits, the length leaves out the terminator; when it does not, it is the size
    // needed with the terminator. A value of 300 characters first returns 301, the buffer grows to
    // that, and the next call returns 300. Looping covers a value that grows between calls.
    if (length < buffer.size()) {
      std::u16string folder(buffer.data(), buffer.data() + length);
      while (folder.size() > 1 && folder.back() == u'\\')
        folder.pop_back();
      return folder;
    }
    buffer.resize(length);
  }
}

// Closes the earlier file first, so a failed open leaves none open. OPEN_ALWAYS creates a missing
// file and keeps an existing one's content, and the share flags let others read, write, rename or
// delete it meanwhile.
bool AppendingFile::openWide(const std::wstring &wide) {
  close();
  if (wide.empty())
    return false;
  // Append access alone: the system puts every write at the file's end.
  file_ = ::CreateFileW(wide.c_str(), FILE_APPEND_DATA,
                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_ALWAYS, internal::fileAttributesFor(wide),
                        nullptr);
  return isOpen();
}

bool AppendingFile::open(std::u16string_view path) {
  return openWide(widePath(path));
}

bool AppendingFile::open(std::string_view path) {
  return openWide(widePath(path));
}

bool AppendingFile::append(std::span<const std::uint8_t> bytes) {
  return isOpen() && internal::writeAll(file_, bytes.data(), bytes.size());
}

bool AppendingFile::close() {
  // Cleared before closing, so the destructor or a second close finds nothing to do.
  const HANDLE file = std::exchange(file_, INVALID_HANDLE_VALUE);
  return file == INVALID_HANDLE_VALUE || ::CloseHandle(file) != 0;
}

namespace {

BOOL moveWideFile(const std::wstring &from, const std::wstring &to,
                  DWORD flags) {
  if (from.empty() || to.empty())
    return FALSE;
  // The leading :: matters: inside this namespace the plain name finds platform's char16_t form
  // instead of the system's.
  return ::MoveFileExW(from.c_str(), to.c_str(), flags);
}

// Building a string_view from a null pointer is undefined, so null becomes an empty view here.
std::u16string_view orEmpty(const char16_t *path) {
  return path == nullptr ? std::u16string_view() : std::u16string_view(path);
}

} // namespace

BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags) {
  const std::wstring from = widePath(existing);
  // Fails before `replacement` is converted, so that conversion cannot disturb the last error.
  if (from.empty())
    return FALSE;
  return moveWideFile(from, widePath(replacement), flags);
}

BOOL MoveFileExW(const char16_t *existing, const char16_t *replacement,
                 DWORD flags) {
  const std::wstring from = widePath(orEmpty(existing));
  if (from.empty())
    return FALSE;
  return moveWideFile(from, widePath(orEmpty(replacement)), flags);
}

} // namespace platform
