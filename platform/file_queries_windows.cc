// Reading files and folders over the W calls.
#include "platform/file_queries.h"
#include "platform/wide_path_windows.h"

#include <vector>

namespace platform {

using internal::UniqueFile;
using internal::widePath;

namespace {

// Hands over the file in pieces of at most 64 KiB until ReadFile succeeds with 0 bytes, which
// marks the end. A false from `take` also ends it, with no last error set for that. An empty path
// fails before any system call.
bool readInPiecesAt(
    const std::wstring &wide,
    const std::function<bool(std::span<const std::uint8_t>)> &take) {
  if (wide.empty())
    return false;
  // Full sharing lets other programs write, rename or delete the file during the read, and lets
  // the open succeed beside a handle that is already writing. Without FILE_FLAG_BACKUP_SEMANTICS a
  // folder is refused here with ERROR_ACCESS_DENIED.
  const UniqueFile file(
      ::CreateFileW(wide.c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid())
    return false;
  // Names such as NUL open successfully but are devices, not files on a disk.
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  std::vector<std::uint8_t> buffer(65536);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.get(), buffer.data(),
                    static_cast<DWORD>(buffer.size()), &got, nullptr))
      return false;
    if (got == 0)
      return true;
    if (!take({buffer.data(), got}))
      return false;
  }
}

bool readWholeFileAt(const std::wstring &wide,
                     std::vector<std::uint8_t> &bytes) {
  bytes.clear();
  const bool read =
      readInPiecesAt(wide, [&bytes](std::span<const std::uint8_t> piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        return true;
      });
  // A read that fails midway has already added pieces, which must not pass for the whole content.
  if (!read)
    bytes.clear();
  return read;
}

std::optional<std::uint64_t> fileLengthAt(const std::wstring &wide) {
  if (wide.empty())
    return std::nullopt;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  // Asking for the attributes needs no open handle with read access, so the length of a file that
  // another program holds without sharing can still be told.
  if (!::GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &data))
    return std::nullopt;
  if ((data.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return std::nullopt;
  }
  // The size comes in two 32-bit halves. The high one is widened before the shift, since shifting
  // a 32-bit value by 32 is undefined: high 1 and low 5 give 4294967301.
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
         data.nFileSizeLow;
}

// Calls `take` with each entry's name but "." and "..".
template <typename Take>
bool forEachEntry(std::wstring pattern, const Take &take) {
  if (pattern.empty())
    return false;
  // The search needs a pattern, not a folder: "C:\photos" becomes "C:\photos\*", and "C:\" becomes
  // "C:\*" without a doubled separator.
  if (pattern.back() != L'\\')
    pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW entry{};
  // FindExInfoBasic leaves out the short 8.3 names, which are not used here.
  const HANDLE search =
      ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                         FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE)
    // A folder with nothing in it at all (a drive's root) matches nothing.
    return GetLastError() == ERROR_FILE_NOT_FOUND;
  // The search call has already filled in the first entry, so it is handled before the next one is
  // asked for.
  do {
    const std::wstring_view name = entry.cFileName;
    if (name != L"." && name != L"..")
      take(name);
  } while (::FindNextFileW(search, &entry));
  // Saved before FindClose, which may change it. ERROR_NO_MORE_FILES is the normal end; another
  // code means the listing is incomplete.
  const DWORD error = GetLastError();
  ::FindClose(search);
  if (error != ERROR_NO_MORE_FILES) {
    SetLastError(error);
    return false;
  }
  return true;
}

} // namespace

bool isFolderItself(std::u16string_view path) {
  const std::wstring wide = widePath(path);
  if (wide.empty())
    return false;
  const DWORD attributes = ::GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES)
    return false;
  // The attributes are those of a link itself, not of its target. A link or junction to a folder
  // carries both flags, so the directory flag alone would let it through.
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    SetLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

bool readWholeFile(std::string_view path, std::vector<std::uint8_t> &bytes) {
  return readWholeFileAt(widePath(path), bytes);
}

bool readWholeFile(std::u16string_view path, std::vector<std::uint8_t> &bytes) {
  return readWholeFileAt(widePath(path), bytes);
}

bool readFileInPieces(
    std::u16string_view path,
    const std::function<bool(std::span<const std::uint8_t>)> &take) {
  return readInPiecesAt(widePath(path), take);
}

std::optional<std::uint64_t> fileLength(std::string_view path) {
  return fileLengthAt(widePath(path));
}

std::optional<std::uint64_t> fileLength(std::u16string_view path) {
  return fileLengthAt(widePath(path));
}

bool folderEntries(std::string_view path, std::vector<std::string> &names) {
  names.clear();
  const bool listed = forEachEntry(widePath(path), [&](std::wstring_view name) {
    names.push_back(internal::programTextOf(name));
  });
  if (!listed)
    names.clear();
  return listed;
}

bool folderEntries(std::u16string_view path,
                   std::vector<std::u16string> &names) {
  names.clear();
  const bool listed = forEachEntry(widePath(path), [&](std::wstring_view name) {
    // wchar_t is a UTF-16 unit on Windows, so the units are copied one by one and no character is
    // lost.
    names.emplace_back(name.begin(), name.end());
  });
  if (!listed)
    names.clear();
  return listed;
}

} // namespace platform
