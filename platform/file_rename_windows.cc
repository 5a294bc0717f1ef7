/*
 * Renames a file with one MoveFileExW call, which fails and leaves both names alone when the
 * target exists.
 */
#include "platform/file_rename.h"
#include "platform/wide_path_windows.h"

namespace platform {

bool renameFileNoReplace(std::u16string_view from, std::u16string_view to) {
  const std::wstring source = internal::widePath(from);
  const std::wstring target = internal::widePath(to);
  if (source.empty() || target.empty())
    return false;
  // Without MOVEFILE_REPLACE_EXISTING an existing target is refused.
  if (::MoveFileExW(source.c_str(), target.c_str(), 0))
    return true;
  // Windows has two codes for an existing target; callers are promised only ERROR_ALREADY_EXISTS.
  // Other codes pass through unchanged.
  if (::GetLastError() == ERROR_FILE_EXISTS)
    ::SetLastError(ERROR_ALREADY_EXISTS);
  return false;
}

} // namespace platform
