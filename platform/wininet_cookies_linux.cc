/*
 * Checks the arguments, then leaves storing and matching to one CookieJar and turns its answers
 * into WinINet's results and error codes. Both calls parse the URL before touching the jar, so an
 * unusable URL gets its own error.
 */
#include "platform/wininet_cookies.h"

#include <cstring>
#include <string>

#include "platform/cookie_jar.h"
#include "platform/no_destructor.h"

namespace {

// The first call builds the jar; threads arriving meanwhile wait for it.
platform::CookieJar &store() {
  static platform::NoDestructor<platform::CookieJar> jar;
  return *jar;
}

} // namespace

BOOL InternetSetCookieA(LPCSTR url, LPCSTR cookieName, LPCSTR cookieData) {
  if (url == nullptr || cookieData == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!platform::parseCookieUrl(url)) {
    SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    return FALSE;
  }
  std::string cookie;
  // The name "a" with the data "1; path=/" becomes "a=1; path=/"; a null or empty name leaves the
  // data as it is.
  if (cookieName != nullptr && *cookieName != '\0') {
    cookie = cookieName;
    cookie += '=';
  }
  cookie += cookieData;
  if (!store().setCookie(url, cookie)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

BOOL InternetGetCookieA(LPCSTR url, LPCSTR cookieName, LPSTR cookieData,
                        LPDWORD size) {
  if (url == nullptr || size == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!platform::parseCookieUrl(url)) {
    SetLastError(ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    return FALSE;
  }
  const std::string text =
      store().cookieHeader(url, cookieName != nullptr ? cookieName : "");
  if (text.empty()) {
    *size = 0;
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  // For "a=1" this is 4, while success reports 3.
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
  std::memcpy(cookieData, text.c_str(), needed);
  *size = needed - 1;
  return TRUE;
}
