// File system: the program's folder, creating one folder level, writing a
// whole file (in place or atomically) and deleting a file.
//
// Program paths are program text (code page 936) with "\" (or "/") as the
// separator, as on Windows. This layer converts them at the edge: the text
// to UTF-8 first (a GBK trail byte may be 0x5C, so separators are found in
// the UTF-8), then "\" to "/". A path with a component "." or ".." is refused
// with ERROR_INVALID_NAME rather than resolved, so a name that slipped
// through unchecked can never step out of its folder; an empty path fails
// with ERROR_PATH_NOT_FOUND. Paths are used as given otherwise: relative
// ones against the working directory, characters Windows refuses in names
// (such as ":" or "?") are allowed, and no trailing dots or spaces are cut.
//
// Wide program paths (UTF-16, the W forms) follow the same rules: their
// text goes to UTF-8 as it stands, so names that code page 936 lacks (an
// emoji) keep every character; a lone surrogate becomes U+FFFD. The layer's
// own calls take either form; on Windows the wide form is the one the
// system takes whole.
//
// On Windows a file that the layer creates or puts in place is hidden
// (FILE_ATTRIBUTE_HIDDEN) when its name starts with ".", as such a name is
// on Linux, also after every replacement of it.
//
// Emulates: CreateDirectoryA/W (security attributes ignored) and
// DeleteFileA/W. Does not emulate: drive letters, UNC paths, CreateFile and
// file handles (whole-file writes are the layer's own calls below).
//
// Errors: failures return FALSE/false and set the last error: 183
// ERROR_ALREADY_EXISTS, 3 ERROR_PATH_NOT_FOUND (a missing or non-folder
// parent), 2 ERROR_FILE_NOT_FOUND, 5 ERROR_ACCESS_DENIED (also for a
// folder where a file was meant), 32 ERROR_SHARING_VIOLATION, 123
// ERROR_INVALID_NAME, 206 ERROR_FILENAME_EXCED_RANGE, 112 ERROR_DISK_FULL,
// 29 ERROR_WRITE_FAULT (any other I/O failure).
//
// Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/win_types.h"

#ifndef _WIN32

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES *;

inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;

// Creates the last folder of `path`; its parent must exist. Fails with
// ERROR_ALREADY_EXISTS when anything of that name exists (the folder is not
// changed), ERROR_PATH_NOT_FOUND when the parent is missing.
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes);

// Deletes the file `path`; ERROR_FILE_NOT_FOUND when there is none,
// ERROR_ACCESS_DENIED for a folder.
BOOL DeleteFileA(LPCSTR path);

// The same for a zero-terminated UTF-16 path.
BOOL CreateDirectoryW(LPCWSTR path, LPSECURITY_ATTRIBUTES attributes);
BOOL DeleteFileW(LPCWSTR path);
#else

// On Windows the same contract over the W calls: program paths are
// converted from code page 936 first, never handed to an A call, so names
// work on every system code page. Windows itself still refuses the
// characters it refuses in names and cuts trailing dots and spaces. Code in
// namespace fotoloom finds these forms first.
namespace platform {
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES attributes);
BOOL DeleteFileA(LPCSTR path);
BOOL CreateDirectoryW(const char16_t *path, LPSECURITY_ATTRIBUTES attributes);
BOOL DeleteFileW(const char16_t *path);
} // namespace platform

namespace fotoloom {
using platform::CreateDirectoryA;
using platform::CreateDirectoryW;
using platform::DeleteFileA;
using platform::DeleteFileW;
} // namespace fotoloom

#endif

namespace platform {

// The folder of the program's executable, as program text with "\"
// separators and no trailing separator ("\opt\fotoloom"). Empty when it
// cannot be found. Characters of the folder's name that code page 936 lacks
// come out as "?", so such a folder cannot be written to through it: the
// wide form below holds them.
std::string programFolder();

// The same folder as a wide program path, whole whatever its characters.
std::u16string programFolderW();

// Makes programFolder() answer `folder` (program text or a wide path, no
// trailing separator) from now on, for a program whose user picks where the
// albums go (the command line's --dest); an empty text restores the
// executable's folder.
void chooseProgramFolder(std::string_view folder);
void chooseProgramFolder(std::u16string_view folder);

// Writes `bytes` to `path` in one piece: the file is created, or emptied
// when it exists, written and closed. The file is opened without sharing:
// while one call writes a file, another call for the same file fails with
// ERROR_SHARING_VIOLATION and leaves it alone. True when every byte was
// written and the file closed; on false the file may hold part of the bytes.
bool writeWholeFile(std::string_view path, std::span<const std::uint8_t> bytes);
bool writeWholeFile(std::u16string_view path,
                    std::span<const std::uint8_t> bytes);

// Writes `bytes` under a temporary name in the folder of `path` and renames
// the file over `path` in one step, so that a failure or the end of the
// process never leaves `path` with part of the new content. Nothing is
// flushed to the disk: the photos it is meant for can be fetched again after
// a power loss, and a flush per file would cost more than the download.
// True on success; on failure `path` is unchanged and no temporary file is
// left behind.
// Concurrent calls for the same path each succeed; the last rename wins.
// (Windows refuses a rename over a file that another rename or an open
// without delete sharing holds; such a refusal is retried for some 400 ms,
// then the call fails with ERROR_ACCESS_DENIED or ERROR_SHARING_VIOLATION.)
bool writeFileAtomically(std::string_view path,
                         std::span<const std::uint8_t> bytes);
bool writeFileAtomically(std::u16string_view path,
                         std::span<const std::uint8_t> bytes);

// A file written piece by piece under a temporary name in the folder of its
// path and put in place in one step, as writeFileAtomically does for bytes
// held whole: `path` keeps its earlier content (or stays absent) until
// commit succeeds, and the temporary file is removed when the object goes
// without a commit, also when an exception (a thread's stop) unwinds past
// it. Only an end of the process that skips the destructor (a kill, a
// forced exit) can leave the temporary file, a hidden ".fotoloom-*.tmp"
// beside `path`.
//
// Threads: one thread at a time; different objects on different threads.
class FileReplacement {
public:
  // Creates the temporary file; valid() tells whether that worked (the last
  // error is set when not).
  explicit FileReplacement(std::string_view path);
  explicit FileReplacement(std::u16string_view path);
  ~FileReplacement();
  FileReplacement(const FileReplacement &) = delete;
  FileReplacement &operator=(const FileReplacement &) = delete;

#ifdef _WIN32
  bool valid() const { return file_ != INVALID_HANDLE_VALUE; }
#else
  bool valid() const { return fd_ >= 0; }
#endif
  // Appends `bytes`. False when the write failed (with its last error),
  // which removes the temporary file and makes the object invalid; false
  // with the last error left as it is for an object that is not valid or
  // already committed.
  bool write(std::span<const std::uint8_t> bytes);
  // Closes the file and renames it over `path`. True on success; on false
  // `path` is unchanged and the temporary file is gone. Once only, as for
  // write.
  bool commit();

private:
#ifdef _WIN32
  void open(std::wstring target);
#else
  void open(std::string target);
#endif
  void discard();

#ifdef _WIN32
  std::wstring target_;
  std::wstring temporary_; // empty once renamed or removed
  HANDLE file_ = INVALID_HANDLE_VALUE;
#else
  std::string target_;    // host path
  std::string temporary_; // host path; empty once renamed or removed
  int fd_ = -1;
#endif
};

// The path of the operating system for a program path (UTF-8, "/"; on
// Windows UTF-8 with "\"), or empty, with the last error set, when it
// cannot be mapped (see above).
std::string hostPath(std::string_view programPath);
std::string hostPath(std::u16string_view programPath);

namespace testing {

// Makes programFolder() answer `folder` (program text) from now on; an
// empty text restores the executable's folder. For tests only.
void setProgramFolder(std::string_view folder);

} // namespace testing

} // namespace platform
