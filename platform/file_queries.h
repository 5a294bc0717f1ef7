// Reading files and folders: a whole file's bytes, a file's length and the
// names in a folder. Paths are program paths as in file_system.h (program
// text with "\" separators, converted at the edge; "." and ".." components
// refused with ERROR_INVALID_NAME), or wide program paths (UTF-16), which
// reach every name whatever its characters.
//
// Errors: failures answer false or nothing and set the last error as
// file_system.h lists: ERROR_FILE_NOT_FOUND for a missing file in an
// existing folder, ERROR_PATH_NOT_FOUND for a missing folder,
// ERROR_ACCESS_DENIED for a folder where a file was meant.
//
// Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Replaces `bytes` with the content of the file `path`. False (and `bytes`
// empty) when it is missing, not a regular file or cannot be read.
bool readWholeFile(std::string_view path, std::vector<std::uint8_t> &bytes);
bool readWholeFile(std::u16string_view path, std::vector<std::uint8_t> &bytes);

// Reads the regular file `path` from start to end, handing each piece read
// (64 KiB at most) to `take`, which returns false to stop early. False when
// the file is missing, not a regular file or a read failed (the last error
// set), or when `take` stopped.
bool readFileInPieces(
    std::u16string_view path,
    const std::function<bool(std::span<const std::uint8_t>)> &take);

// The length in bytes of the regular file `path`; nothing when there is no
// such file (a folder or a device is not one).
std::optional<std::uint64_t> fileLength(std::string_view path);
std::optional<std::uint64_t> fileLength(std::u16string_view path);

// Replaces `names` with the names of the entries of the folder `path`,
// without "." and "..", in no particular order, as program text. A name
// with characters that code page 936 lacks comes out with "?" for them and
// cannot be opened through that text. False (and `names` empty) when the
// folder cannot be read.
bool folderEntries(std::string_view path, std::vector<std::string> &names);

// The same with the names as UTF-16, every character kept (a name that is
// not valid UTF-8 has U+FFFD for its bad bytes).
bool folderEntries(std::u16string_view path,
                   std::vector<std::u16string> &names);

// Whether `path` is a folder itself: not a file, and not a symbolic link or
// another redirection (a reparse point on Windows) to somewhere else, even
// one that leads to a folder. The levels above it are followed as usual.
// False with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when nothing is
// there, ERROR_PATH_NOT_FOUND when something other than a folder itself is
// (as for a path that runs through a file).
bool isFolderItself(std::u16string_view path);

} // namespace platform
