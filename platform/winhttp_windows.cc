// The char16_t forms of WinHTTP's calls that take text.
#include "platform/library_versions.h"
#include "platform/winhttp.h"
#include "platform/winhttp_requests_windows.h"

namespace platform {
namespace {

// On Windows both character types are 16 bits wide but distinct, so the pointer is cast and no
// text is copied. Null stays null, which the optional arguments below rely on.
LPCWSTR wide(const char16_t *text) { return reinterpret_cast<LPCWSTR>(text); }

} // namespace

// A session asked for without WINHTTP_FLAG_ASYNC is still opened as asynchronous and then given to
// http::attachSession. The caller gets a handle only if both steps succeed.
HINTERNET WinHttpOpen(const char16_t *agent, DWORD accessType,
                      const char16_t *proxyName, const char16_t *proxyBypass,
                      DWORD flags) {
  // A session asked for as asynchronous is the caller's to drive.
  if ((flags & WINHTTP_FLAG_ASYNC) != 0)
    return ::WinHttpOpen(wide(agent), accessType, wide(proxyName),
                         wide(proxyBypass), flags);
  HINTERNET session =
      ::WinHttpOpen(wide(agent), accessType, wide(proxyName), wide(proxyBypass),
                    flags | WINHTTP_FLAG_ASYNC);
  if (session != nullptr && !http::attachSession(session)) {
    // Closing the handle may change the thread's last error, so the cause is saved before it and
    // put back after.
    const DWORD error = GetLastError();
    ::WinHttpCloseHandle(session);
    SetLastError(error);
    return nullptr;
  }
  return session;
}

// Only the record is checked here; the URL, its length and the flags go to the system's call
// unchanged, and its error is left for the caller.
BOOL WinHttpCrackUrl(const char16_t *url, DWORD urlLength, DWORD flags,
                     URL_COMPONENTS *components) {
  if (components == nullptr || components->dwStructSize != sizeof *components) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Field by field through the system's record, so that no pointer of one
  // type is written through the other.
  ::URL_COMPONENTS parts{};
  // The caller's size was compared with this layer's record; the system's record needs its own.
  parts.dwStructSize = sizeof parts;
  const auto in = [](char16_t *text) { return reinterpret_cast<LPWSTR>(text); };
  const auto out = [](LPWSTR text) {
    return reinterpret_cast<char16_t *>(text);
  };
  // Pointers and lengths both go in, because together they choose between pointing into the URL,
  // copying to a buffer and skipping the part. The scheme and port numbers are results, so they
  // start at zero.
  parts.lpszScheme = in(components->lpszScheme);
  parts.dwSchemeLength = components->dwSchemeLength;
  parts.lpszHostName = in(components->lpszHostName);
  parts.dwHostNameLength = components->dwHostNameLength;
  parts.lpszUserName = in(components->lpszUserName);
  parts.dwUserNameLength = components->dwUserNameLength;
  parts.lpszPassword = in(components->lpszPassword);
  parts.dwPasswordLength = components->dwPasswordLength;
  parts.lpszUrlPath = in(components->lpszUrlPath);
  parts.dwUrlPathLength = components->dwUrlPathLength;
  parts.lpszExtraInfo = in(components->lpszExtraInfo);
  parts.dwExtraInfoLength = components->dwExtraInfoLength;
  const BOOL cracked = ::WinHttpCrackUrl(wide(url), urlLength, flags, &parts);
  // Copied back after a failure as well, since with ERROR_INSUFFICIENT_BUFFER the lengths carry
  // the sizes needed. Nothing here calls the system, so the last error survives until the return.
  components->lpszScheme = out(parts.lpszScheme);
  components->dwSchemeLength = parts.dwSchemeLength;
  components->nScheme = parts.nScheme;
  components->lpszHostName = out(parts.lpszHostName);
  components->dwHostNameLength = parts.dwHostNameLength;
  components->nPort = parts.nPort;
  components->lpszUserName = out(parts.lpszUserName);
  components->dwUserNameLength = parts.dwUserNameLength;
  components->lpszPassword = out(parts.lpszPassword);
  components->dwPasswordLength = parts.dwPasswordLength;
  components->lpszUrlPath = out(parts.lpszUrlPath);
  components->dwUrlPathLength = parts.dwUrlPathLength;
  components->lpszExtraInfo = out(parts.lpszExtraInfo);
  components->dwExtraInfoLength = parts.dwExtraInfoLength;
  return cracked;
}

// Connections need no attaching step; only sessions and requests have one.
HINTERNET WinHttpConnect(HINTERNET session, const char16_t *serverName,
                         INTERNET_PORT serverPort, DWORD reserved) {
  return ::WinHttpConnect(session, wide(serverName), serverPort, reserved);
}

// Each request is given to http::attachRequest, even one whose session the caller opened as
// asynchronous. If that fails the request is closed and the caller gets null.
HINTERNET WinHttpOpenRequest(HINTERNET connection, const char16_t *verb,
                             const char16_t *objectName,
                             const char16_t *version, const char16_t *referrer,
                             const char16_t **acceptTypes, DWORD flags) {
  // The array of accepted types is passed in place, its element type cast, so its null entry at
  // the end still ends it.
  HINTERNET request = ::WinHttpOpenRequest(
      connection, wide(verb), wide(objectName), wide(version), wide(referrer),
      reinterpret_cast<LPCWSTR *>(acceptTypes), flags);
  if (request != nullptr && !http::attachRequest(request)) {
    // Saved for the same reason as in WinHttpOpen: the close must not hide why attaching failed.
    const DWORD error = GetLastError();
    ::WinHttpCloseHandle(request);
    SetLastError(error);
    return nullptr;
  }
  return request;
}

BOOL WinHttpAddRequestHeaders(HINTERNET request, const char16_t *headers,
                              DWORD headersLength, DWORD modifiers) {
  return ::WinHttpAddRequestHeaders(request, wide(headers), headersLength,
                                    modifiers);
}

BOOL WinHttpSetCredentials(HINTERNET request, DWORD authTargets,
                           DWORD authScheme, const char16_t *userName,
                           const char16_t *password, LPVOID authParams) {
  return ::WinHttpSetCredentials(request, authTargets, authScheme,
                                 wide(userName), wide(password), authParams);
}

// `buffer` is untyped, so header text arrives in it as UTF-16 and `bufferLength` counts bytes, not
// characters. A null `name` reaches the system as null.
BOOL WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel,
                         const char16_t *name, LPVOID buffer,
                         LPDWORD bufferLength, LPDWORD index) {
  return ::WinHttpQueryHeaders(request, infoLevel, wide(name), buffer,
                               bufferLength, index);
}

} // namespace platform

namespace platform {

std::string httpLibraryVersions() { return "WinHTTP (Windows)"; }

} // namespace platform
