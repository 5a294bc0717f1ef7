// The user's state folder and what logs kept there need: appending to a
// file and replacing one file by another. Paths are program paths as in
// file_system.h.
//
// Emulates: MoveFileExA and MoveFileExW with no flags or
// MOVEFILE_REPLACE_EXISTING, for files within one file system. Does not
// emulate: the other flags, moving folders.
//
// Errors: as file_system.h. Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/win_types.h"

#ifndef _WIN32

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;

// Renames the file `existing` to `replacement`. Without
// MOVEFILE_REPLACE_EXISTING an existing `replacement` makes it fail with
// ERROR_ALREADY_EXISTS; with it, that file is replaced in one step.
BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags);
// The same for zero-terminated wide program paths.
BOOL MoveFileExW(LPCWSTR existing, LPCWSTR replacement, DWORD flags);

#else

// On Windows over MoveFileExW, the paths converted from code page 936 (see
// file_system.h); code in namespace fotoloom finds this form first.
namespace platform {
BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags);
BOOL MoveFileExW(const char16_t *existing, const char16_t *replacement,
                 DWORD flags);
} // namespace platform

namespace fotoloom {
using platform::MoveFileExA;
using platform::MoveFileExW;
} // namespace fotoloom

#endif

namespace platform {

// The folder where a program keeps state that should outlive a run but is
// not worth a backup (logs), as a wide program path without a trailing
// separator, every character of its name kept: $XDG_STATE_HOME when it is
// an absolute path, else $HOME/.local/state (on Windows %LOCALAPPDATA%).
// Empty when neither is usable. The folder may not exist yet.
std::u16string userStateFolder();

// Appends `bytes` to the file `path`, creating it when missing. Every write
// goes to the file's end as it is then, so that writers in several
// processes never overwrite each other's lines. True when every byte was
// written.
bool appendToFile(std::string_view path, std::span<const std::uint8_t> bytes);
// The same for a wide program path, which reaches a file of any name.
bool appendToFile(std::u16string_view path,
                  std::span<const std::uint8_t> bytes);

// A file kept open for appends, so that a journal written record by record
// pays one open for many records. Each append is written at once, at the
// file's end as it is then, exactly as appendToFile writes: nothing is
// buffered here, so the bytes are in the file when append returns. (On
// Windows an open file cannot be deleted and made again: close it first.)
//
// Threads: one thread at a time; different objects on different threads.
class AppendingFile {
public:
  AppendingFile() = default;
  ~AppendingFile() { close(); }
  AppendingFile(const AppendingFile &) = delete;
  AppendingFile &operator=(const AppendingFile &) = delete;

  // Opens `path` (closing the file open before), creating it when missing.
  // False, with the last error set, when it cannot be opened.
  bool open(std::u16string_view path);
  bool open(std::string_view path);
#ifdef _WIN32
  bool isOpen() const { return file_ != INVALID_HANDLE_VALUE; }
#else
  bool isOpen() const { return fd_ >= 0; }
#endif
  // Appends `bytes`; true when every byte was written. False, with the last
  // error left as it is, when no file is open.
  bool append(std::span<const std::uint8_t> bytes);
  // Closes the file now; false (last error set) when closing failed. True
  // when none was open.
  bool close();

private:
#ifdef _WIN32
  bool openWide(const std::wstring &wide);
  HANDLE file_ = INVALID_HANDLE_VALUE;
#else
  bool openHost(const std::string &host);
  int fd_ = -1;
#endif
};

} // namespace platform
