// What the Windows file sources share: program paths as the W calls take
// them, and an owned file handle.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>

namespace platform::internal {

// The W form of a program path (code page 936, "\" or "/" separators, which
// become "\") as the file calls take it: in the long form of
// longPathForm once it is absolute. Empty, with the last error set as
// file_system.h says, for an empty path, one holding a zero byte, or one
// with a "." or ".." component.
std::wstring widePath(std::string_view programPath);
std::wstring widePath(std::u16string_view programPath);

// The same for a program text that may be null (an A call's argument).
std::wstring widePath(const char *programPath);

// The same as a person reads it (no long form), for messages.
std::wstring widePathAsShown(std::u16string_view programPath);

// `path` ("\" separators) in the form that lifts the 260-character limit
// on every Windows, with or without the long-path policy: "\\?\C:\..." for
// a drive path, "\\?\UNC\server\..." for a share. Since that form skips
// the system's own clean-up of a name, the trailing dots and spaces of each
// component are cut here as that clean-up would cut them. A relative or
// rooted path, one already in a "\\?\" or "\\.\" form, and one with an
// empty component (or one that cutting empties) come back as they are.
std::wstring longPathForm(std::wstring path);

// The folder part of a W path: empty for a bare name.
std::wstring folderOf(const std::wstring &path);

// The attributes for a file the program creates or puts in place at `path`:
// hidden when its name starts with ".", as such a name is on Linux, so that
// the program's own files (the album index) stay out of Explorer's view.
DWORD fileAttributesFor(std::wstring_view path);

// Program text from what a W call gave; units that 936 lacks become "?".
std::string programTextOf(std::wstring_view wide);

// Owns a handle from CreateFileW (INVALID_HANDLE_VALUE: none).
//
// Threads: one thread at a time.
class UniqueFile {
public:
  explicit UniqueFile(HANDLE handle) : handle_(handle) {}
  ~UniqueFile() { close(); }
  UniqueFile(const UniqueFile &) = delete;
  UniqueFile &operator=(const UniqueFile &) = delete;

  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return handle_; }
  // Closes the handle now; false when closing failed (last error set).
  bool close() {
    return !valid() ||
           ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
  }

private:
  HANDLE handle_;
};

// Writes every byte of `data` to `file`; false (last error set) otherwise.
bool writeAll(HANDLE file, const void *data, std::size_t size);

} // namespace platform::internal
