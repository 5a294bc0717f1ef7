// A file's modification time, read and set in Unix seconds (UTC), so that a
// saved photo can bear the date it was taken or posted. Paths are wide
// program paths as in file_system.h.
//
// Errors: failures answer false or nothing and set the last error as
// file_system.h lists (ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND,
// ERROR_ACCESS_DENIED, ...).
//
// Every function may be called from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform {

// Sets the modification time of the file `path` to `unixSeconds`; the last
// access time is left as it is. Times before 1970 are refused (the photos
// are younger, and Windows' file times start in 1601 anyway).
bool setModifiedTime(std::u16string_view path, std::int64_t unixSeconds);

// The modification time of the file `path`, in whole seconds.
std::optional<std::int64_t> modifiedTime(std::u16string_view path);

} // namespace platform
