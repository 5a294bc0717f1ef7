// File times over the W calls; FILETIME counts 100 ns from 1601.
#include "platform/file_times.h"
#include "platform/wide_path_windows.h"

namespace platform {
namespace {

using internal::UniqueFile;
using internal::widePath;

constexpr std::int64_t kTicksPerSecond = 10000000;
constexpr std::int64_t kSecondsFrom1601To1970 = 11644473600;

} // namespace

bool setModifiedTime(std::u16string_view path, std::int64_t unixSeconds) {
  // A time before 1970 is refused before the file is touched; the error is set here because no
  // system call has failed.
  if (unixSeconds < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::wstring wide = widePath(path);
  if (wide.empty())
    return false;
  // Asks only for the right to change attributes and shares everything, so that other open handles
  // need not get in the way. A missing file fails and is not created.
  const UniqueFile file(
      ::CreateFileW(wide.c_str(), FILE_WRITE_ATTRIBUTES,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid())
    return false;
  // Unix second 0 becomes 116444736000000000 ticks, stored below as two 32-bit halves.
  const auto ticks = static_cast<std::uint64_t>(
      (unixSeconds + kSecondsFrom1601To1970) * kTicksPerSecond);
  FILETIME written{};
  written.dwLowDateTime = static_cast<DWORD>(ticks);
  written.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
  // The nulls leave the creation and access times alone.
  return ::SetFileTime(file.get(), nullptr, nullptr, &written) != FALSE;
}

std::optional<std::int64_t> modifiedTime(std::u16string_view path) {
  const std::wstring wide = widePath(path);
  if (wide.empty())
    return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
    return std::nullopt;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
      data.ftLastWriteTime.dwLowDateTime;
  // Division drops the fraction: 116444736015000000 ticks give 1. The cast comes before the
  // subtraction, so times before 1970 come out negative.
  return static_cast<std::int64_t>(ticks / kTicksPerSecond) -
         kSecondsFrom1601To1970;
}

} // namespace platform
