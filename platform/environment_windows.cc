/*
 * Fetches the UTF-16 value, growing the buffer until it fits, and converts it to UTF-8.
 */
#include "platform/environment.h"

#include <windows.h>

#include <string_view>
#include <vector>

#include "platform/codepage.h"

namespace platform {

std::optional<std::string> environmentVariable(const char *name) {
  const std::u16string wideName = wideFromUtf8(name);
  const std::wstring systemName(wideName.begin(), wideName.end());
  std::vector<wchar_t> buffer(256);
  for (;;) {
    ::SetLastError(ERROR_SUCCESS);
    const DWORD length = ::GetEnvironmentVariableW(
        systemName.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) {
      // Set to the empty text, or not set at all.
      if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return std::nullopt;
      return std::string();
    }
    // A length that fits leaves out the terminating null; one that doesn't includes it. A value of
    // 300 units thus reports 301, which becomes the next buffer size.
    if (length < buffer.size())
      return utf8Text(std::u16string(buffer.data(), buffer.data() + length));
    buffer.resize(length);
  }
}

} // namespace platform
