// The user's state folder, appending and replacing over the W calls.
#include <algorithm>
#include <vector>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/state_files.h"
#include "platform/wide_path_windows.h"

namespace platform {

using internal::UniqueFile;
using internal::widePath;

std::string userStateFolder() {
  // The per-user, per-machine application data folder is Windows' place
  // for logs and caches.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = ::GetEnvironmentVariableW(
        L"LOCALAPPDATA", buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      return {};
    if (length < buffer.size()) {
      std::wstring folder(buffer.data(), length);
      while (folder.size() > 1 && folder.back() == L'\\')
        folder.pop_back();
      std::string program = internal::programTextOf(folder);
      // A folder whose name 936 cannot spell cannot be reached through
      // program text at all.
      const std::u16string back = wideText(program);
      if (!std::equal(back.begin(), back.end(), folder.begin(), folder.end()))
        return {};
      return program;
    }
    buffer.resize(length);
  }
}

namespace {

bool appendToWideFile(const std::wstring &wide,
                      std::span<const std::uint8_t> bytes) {
  if (wide.empty())
    return false;
  // Append access alone: the system puts every write at the file's end.
  UniqueFile file(
      ::CreateFileW(wide.c_str(), FILE_APPEND_DATA,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() &&
         internal::writeAll(file.get(), bytes.data(), bytes.size()) &&
         file.close();
}

} // namespace

bool appendToFile(std::string_view path, std::span<const std::uint8_t> bytes) {
  return appendToWideFile(widePath(path), bytes);
}

bool appendToFile(std::u16string_view path,
                  std::span<const std::uint8_t> bytes) {
  return appendToWideFile(widePath(path), bytes);
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR replacement, DWORD flags) {
  const std::wstring from = widePath(existing);
  if (from.empty())
    return FALSE;
  const std::wstring to = widePath(replacement);
  if (to.empty())
    return FALSE;
  return ::MoveFileExW(from.c_str(), to.c_str(), flags);
}

} // namespace platform
