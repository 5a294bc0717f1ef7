// Whether the end of a body that WinHTTP reports can count as its end.
#include <array>
#include <string_view>

#include "platform/winhttp_requests_windows.h"

namespace platform::http {
namespace {

bool hasHeader(HINTERNET request, DWORD infoLevel) {
  DWORD size = 0;
  ::WinHttpQueryHeaders(request, infoLevel, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size,
                        WINHTTP_NO_HEADER_INDEX);
  return ::GetLastError() == ERROR_INSUFFICIENT_BUFFER;
}

DWORD numberHeader(HINTERNET request, DWORD infoLevel) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (!::WinHttpQueryHeaders(request, infoLevel | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &value, &size,
                             WINHTTP_NO_HEADER_INDEX))
    return 0;
  return value;
}

bool isHead(HINTERNET request) {
  std::array<wchar_t, 8> verb{};
  DWORD size = sizeof verb;
  return ::WinHttpQueryHeaders(request,
                               WINHTTP_QUERY_REQUEST_METHOD |
                                   WINHTTP_QUERY_FLAG_REQUEST_HEADERS,
                               WINHTTP_HEADER_NAME_BY_INDEX, verb.data(), &size,
                               WINHTTP_NO_HEADER_INDEX) &&
         std::wstring_view(verb.data()) == L"HEAD";
}

} // namespace

bool endIsTrusted(HINTERNET request) {
  // Only a TLS body framed by the close alone is in doubt: WinHTTP ends it
  // alike with and without close_notify.
  // Windows marks a TLS connection secure; Wine gives only the cipher's
  // strength, and "weak" (no cipher) for a plain connection too.
  DWORD flags = 0;
  DWORD size = sizeof flags;
  const bool secure =
      ::WinHttpQueryOption(request, WINHTTP_OPTION_SECURITY_FLAGS, &flags,
                           &size) &&
      (flags & (SECURITY_FLAG_SECURE | SECURITY_FLAG_STRENGTH_MEDIUM |
                SECURITY_FLAG_STRENGTH_STRONG)) != 0;
  if (!secure || hasHeader(request, WINHTTP_QUERY_CONTENT_LENGTH) ||
      hasHeader(request, WINHTTP_QUERY_TRANSFER_ENCODING) || isHead(request))
    return true;
  const DWORD status = numberHeader(request, WINHTTP_QUERY_STATUS_CODE);
  return status < 200 || status == 204 || status == 304;
}

} // namespace platform::http
