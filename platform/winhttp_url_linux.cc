// WinHttpCrackUrl for http and https URLs.
#include <algorithm>
#include <string_view>

#include "platform/winhttp.h"

namespace {

using WideView = std::u16string_view;

// Only `a` is folded, and only its ASCII letters, so `b` must be given in lower case: "HTTPS"
// equals "https", but nothing would equal "Https".
bool equalsNoCase(WideView a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t c = a[i];
    if (c >= u'A' && c <= u'Z')
      c = char16_t(c - u'A' + u'a');
    if (c != char16_t(b[i]))
      return false;
  }
  return true;
}

// One component: pointer mode (null pointer, nonzero length) points into the
// URL; copy mode (a buffer of `length` characters) copies with a terminator;
// a zero length asks for nothing. False when a buffer is too small; the
// length then holds the size needed.
bool fill(LPWSTR &pointer, DWORD &length, const WCHAR *start, std::size_t count,
          bool present = true) {
  // Nothing is written here, so the caller's pointer stays as it was even when it is not null.
  if (length == 0)
    return true;
  if (pointer == nullptr) {
    pointer = present ? const_cast<LPWSTR>(start) : nullptr;
    length = static_cast<DWORD>(count);
    return true;
  }
  // Equality fails too, because the terminator needs a place: 5 characters hold "exam", while
  // "example" fails and reports 8.
  if (length <= count) {
    length = static_cast<DWORD>(count + 1);
    return false;
  }
  std::copy_n(start, count, pointer);
  pointer[count] = 0;
  length = static_cast<DWORD>(count);
  return true;
}

bool badAuthorityChar(char16_t c) {
  return c <= u' ' || c == 0x7F || c == u'\\';
}

} // namespace

// Finds every component as offsets into the text, then hands them out through fill(). All checks
// of the URL come before the first write, so a refused URL leaves `components` untouched; only a
// buffer that is too small fails after writing.
BOOL WinHttpCrackUrl(LPCWSTR url, DWORD urlLength, DWORD flags,
                     LPURL_COMPONENTS components) {
  if (url == nullptr || components == nullptr ||
      components->dwStructSize != sizeof(URL_COMPONENTS) || flags != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // With a length given, exactly that many characters are read and no terminator is needed; 0
  // means the text is terminated.
  std::size_t length = urlLength;
  if (length == 0)
    while (url[length] != 0)
      ++length;
  const WideView text(url, length);

  const std::size_t colon = text.find(u':');
  if (colon == WideView::npos || colon == 0) {
    SetLastError(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    return FALSE;
  }
  const WideView schemeText = text.substr(0, colon);
  INTERNET_SCHEME scheme = 0;
  if (equalsNoCase(schemeText, "http"))
    scheme = INTERNET_SCHEME_HTTP;
  else if (equalsNoCase(schemeText, "https"))
    scheme = INTERNET_SCHEME_HTTPS;
  else {
    SetLastError(ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
    return FALSE;
  }
  // A text that ends early gives a shorter view, which compares unequal. Past this check colon + 3
  // is at most the length.
  if (text.substr(colon + 1, 2) != u"//") {
    SetLastError(ERROR_WINHTTP_INVALID_URL);
    return FALSE;
  }

  const std::size_t authorityStart = colon + 3;
  std::size_t authorityEnd = text.find_first_of(u"/?#", authorityStart);
  if (authorityEnd == WideView::npos)
    authorityEnd = length;
  const WideView authority =
      text.substr(authorityStart, authorityEnd - authorityStart);
  if (std::any_of(authority.begin(), authority.end(), badAuthorityChar)) {
    SetLastError(ERROR_WINHTTP_INVALID_URL);
    return FALSE;
  }

  // [user[:password]@]host[:port]
  std::size_t hostStart = 0;
  std::size_t userLength = 0, passwordStart = 0, passwordLength = 0;
  bool hasUser = false, hasPassword = false;
  // The last '@' ends the user information and the first ':' in it ends the name, so "a@b:p:q@h"
  // gives user "a@b", password "p:q" and host "h".
  if (const std::size_t at = authority.rfind(u'@'); at != WideView::npos) {
    hasUser = true;
    const WideView userInfo = authority.substr(0, at);
    const std::size_t split = userInfo.find(u':');
    userLength = split == WideView::npos ? userInfo.size() : split;
    if (split != WideView::npos) {
      hasPassword = true;
      passwordStart = split + 1;
      passwordLength = userInfo.size() - passwordStart;
    }
    hostStart = at + 1;
  }
  const WideView hostPort = authority.substr(hostStart);
  std::size_t hostLength = hostPort.size();
  std::size_t portStart = WideView::npos;
  // Colons inside brackets belong to the address, and the brackets stay in the host: "[::1]:8080"
  // gives a host of 5 characters and a port starting at 6.
  if (!hostPort.empty() && hostPort.front() == u'[') {
    const std::size_t close = hostPort.find(u']');
    if (close == WideView::npos) {
      SetLastError(ERROR_WINHTTP_INVALID_URL);
      return FALSE;
    }
    hostLength = close + 1;
    if (hostLength < hostPort.size()) {
      if (hostPort[hostLength] != u':') {
        SetLastError(ERROR_WINHTTP_INVALID_URL);
        return FALSE;
      }
      portStart = hostLength + 1;
    }
  } else if (const std::size_t portColon = hostPort.find(u':');
             portColon != WideView::npos) {
    // A second colon is left in the port text, where the digit check refuses it.
    hostLength = portColon;
    portStart = portColon + 1;
  }
  if (hostLength == 0) {
    SetLastError(ERROR_WINHTTP_INVALID_URL);
    return FALSE;
  }
  INTERNET_PORT port = scheme == INTERNET_SCHEME_HTTPS
                           ? INTERNET_DEFAULT_HTTPS_PORT
                           : INTERNET_DEFAULT_HTTP_PORT;
  // A colon with nothing after it keeps the scheme's default port.
  if (portStart != WideView::npos && portStart < hostPort.size()) {
    unsigned long value = 0;
    for (char16_t c : hostPort.substr(portStart)) {
      // The limit is tested after each digit, so the value never passes 655359 and cannot
      // overflow, however many digits follow.
      if (c < u'0' || c > u'9' || (value = value * 10 + (c - u'0')) > 65535) {
        SetLastError(ERROR_WINHTTP_INVALID_URL);
        return FALSE;
      }
    }
    port = static_cast<INTERNET_PORT>(value);
  }

  std::size_t pathEnd = text.find_first_of(u"?#", authorityEnd);
  if (pathEnd == WideView::npos)
    pathEnd = length;

  // In pointer mode the results point into the caller's text, so they live only as long as it does
  // and are not terminated at the component's end.
  const WCHAR *const base = url;
  const WCHAR *const auth = base + authorityStart;
  // `&=` does not stop at the first failure, so one call reports the size needed for each buffer
  // that is too small. The scheme and port numbers are set in that case too.
  bool fits = true;
  fits &= fill(components->lpszScheme, components->dwSchemeLength, base, colon);
  components->nScheme = scheme;
  fits &= fill(components->lpszHostName, components->dwHostNameLength,
               auth + hostStart, hostLength);
  components->nPort = port;
  fits &= fill(components->lpszUserName, components->dwUserNameLength, auth,
               userLength, hasUser);
  fits &= fill(components->lpszPassword, components->dwPasswordLength,
               auth + passwordStart, passwordLength, hasPassword);
  fits &= fill(components->lpszUrlPath, components->dwUrlPathLength,
               base + authorityEnd, pathEnd - authorityEnd);
  fits &= fill(components->lpszExtraInfo, components->dwExtraInfoLength,
               base + pathEnd, length - pathEnd);
  if (!fits) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  return TRUE;
}
