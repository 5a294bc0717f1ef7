// The WinINet cookie calls in program text, over the W calls.
#include <windows.h>

#include <wininet.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/wininet_cookies.h"

namespace platform {
namespace {

// The wide form of a program text argument that may be null.
//
// Threads: one thread, for one call.
class WideArgument {
public:
  explicit WideArgument(LPCSTR text)
      : given_(text != nullptr), text_(given_ ? wideText(text) : u"") {}
  LPCWSTR get() const {
    return given_ ? reinterpret_cast<LPCWSTR>(text_.c_str()) : nullptr;
  }

private:
  bool given_;
  std::u16string text_;
};

} // namespace

BOOL InternetSetCookieA(LPCSTR url, LPCSTR cookieName, LPCSTR cookieData) {
  const WideArgument wideUrl(url), wideName(cookieName), wideData(cookieData);
  return ::InternetSetCookieW(wideUrl.get(), wideName.get(), wideData.get());
}

BOOL InternetGetCookieA(LPCSTR url, LPCSTR cookieName, LPSTR cookieData,
                        LPDWORD size) {
  if (size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const WideArgument wideUrl(url), wideName(cookieName);
  // WinINet's size unit for the W call has varied between versions, so the
  // buffer grows until the whole text fits.
  std::vector<WCHAR> buffer(256);
  for (;;) {
    DWORD capacity = static_cast<DWORD>(buffer.size());
    if (::InternetGetCookieW(wideUrl.get(), wideName.get(), buffer.data(),
                             &capacity))
      break;
    const DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER || buffer.size() >= (1u << 24)) {
      *size = 0;
      SetLastError(error);
      return FALSE;
    }
    buffer.resize(buffer.size() * 2);
  }
  buffer.back() = 0;
  const std::string text = programText(
      std::u16string_view(reinterpret_cast<const char16_t *>(buffer.data())));
  const DWORD needed = static_cast<DWORD>(text.size() + 1);
  if (cookieData == nullptr) {
    *size = needed;
    return TRUE;
  }
  if (*size < needed) {
    *size = needed;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  text.copy(cookieData, text.size());
  cookieData[text.size()] = '\0';
  *size = static_cast<DWORD>(text.size());
  return TRUE;
}

} // namespace platform
