// WinHTTP: sessions, connections and requests over HTTP and HTTPS.
//
// Emulates, on libcurl: synchronous sessions (WinHttpOpen with no proxy or a
// named proxy), the four timeouts, WinHttpCrackUrl for http and https URLs
// (pointers into the caller's URL when the lengths are asked for with -1),
// WinHttpConnect, WinHttpOpenRequest (verb, object name, WINHTTP_FLAG_SECURE),
// WinHttpAddRequestHeaders (one or several CR LF separated lines with ADD,
// ADD_IF_NEW, ADD | REPLACE and REPLACE alone, which removes a header given
// without a value), WinHttpSetOption (DISABLE_FEATURE for cookies and
// redirects, PROXY, PROXY_USERNAME, PROXY_PASSWORD, the timeouts; any other
// 32-bit option is accepted and has no effect), WinHttpSetCredentials (basic
// only), WinHttpSendRequest, WinHttpReceiveResponse, WinHttpQueryHeaders
// (RAW_HEADERS_CRLF, STATUS_CODE, STATUS_TEXT, with the size query that fails
// with ERROR_INSUFFICIENT_BUFFER), WinHttpQueryDataAvailable, WinHttpReadData
// and WinHttpCloseHandle. Errors go to SetLastError with WinHTTP's codes.
//
// Behaviour kept from WinHTTP: a session keeps its own cookies and follows
// redirects (at most 10 hops, never from HTTPS to HTTP) unless a request
// switches that off; server certificates are always verified (the system
// store, or the bundle named by SSL_CERT_FILE); the body streams, ReadData
// hands out what has arrived. Every session of the process shares one
// connection cache, so a new session to a host already visited reuses its
// open connection.
//
// Hardened: a header line holding a CR or LF that is not part of a CR LF
// line break is refused with ERROR_WINHTTP_INVALID_HEADER.
//
// Not emulated: asynchronous sessions and callbacks, WinHttpWriteData,
// WinHttpQueryOption, authentication schemes other than basic, automatic
// proxy detection, COALESCE header flags, the other query levels, client
// certificates, and WINHTTP_OPTION_SECURITY_FLAGS (accepted, certificates
// are still verified).
//
// Threads: any thread may call; one request handle is used by one thread at a
// time. A thread stopped with TerminateThread unwinds out of a blocking call
// (platform::interruptionPoint) after the transfer has been aborted.
//
// Record sizes: on 64-bit Linux URL_COMPONENTS and WINHTTP_PROXY_INFO are
// larger than on 32-bit Windows (60 and 12 bytes); pass sizeof of the record.
#pragma once

#include "platform/win_types.h"

#ifdef _WIN32
#include <winhttp.h>

#include <cstddef>

// On Windows the real WinHTTP. The layers above hold UTF-16 as char16_t
// (Windows' 16-bit wchar_t under another name), so the calls and records
// that carry text have forms here that take it. Sessions opened here are
// synchronous to their callers but asynchronous underneath: each blocking
// call (send, receive, data available, read) waits for its completion in
// an interruption point of the cooperative stop (see platform/kernel.h). A
// stop closes the request the thread is blocked on, which cancels the
// operation, and the thread unwinds at once; the owner's own later close of
// that handle is absorbed. A session opened with WINHTTP_FLAG_ASYNC is left
// to its caller. Code in namespace fotoloom finds these forms first;
// WinHttpSetTimeouts and WinHttpSetOption stay the system's.
namespace platform {

struct URL_COMPONENTS {
  DWORD dwStructSize;
  char16_t *lpszScheme;
  DWORD dwSchemeLength;
  INTERNET_SCHEME nScheme;
  char16_t *lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  char16_t *lpszUserName;
  DWORD dwUserNameLength;
  char16_t *lpszPassword;
  DWORD dwPasswordLength;
  char16_t *lpszUrlPath;
  DWORD dwUrlPathLength;
  char16_t *lpszExtraInfo;
  DWORD dwExtraInfoLength;
};
static_assert(sizeof(URL_COMPONENTS) == sizeof(::URL_COMPONENTS));
using LPURL_COMPONENTS = URL_COMPONENTS *;

// Handed to WinHttpSetOption as it is, so it has the system's layout.
struct WINHTTP_PROXY_INFO {
  DWORD dwAccessType;
  char16_t *lpszProxy;
  char16_t *lpszProxyBypass;
};
static_assert(sizeof(WINHTTP_PROXY_INFO) == sizeof(::WINHTTP_PROXY_INFO));
static_assert(offsetof(WINHTTP_PROXY_INFO, lpszProxy) ==
              offsetof(::WINHTTP_PROXY_INFO, lpszProxy));
static_assert(offsetof(WINHTTP_PROXY_INFO, lpszProxyBypass) ==
              offsetof(::WINHTTP_PROXY_INFO, lpszProxyBypass));

HINTERNET WinHttpOpen(const char16_t *agent, DWORD accessType,
                      const char16_t *proxyName, const char16_t *proxyBypass,
                      DWORD flags);
BOOL WinHttpCrackUrl(const char16_t *url, DWORD urlLength, DWORD flags,
                     URL_COMPONENTS *components);
HINTERNET WinHttpConnect(HINTERNET session, const char16_t *serverName,
                         INTERNET_PORT serverPort, DWORD reserved);
HINTERNET WinHttpOpenRequest(HINTERNET connection, const char16_t *verb,
                             const char16_t *objectName,
                             const char16_t *version, const char16_t *referrer,
                             const char16_t **acceptTypes, DWORD flags);
BOOL WinHttpAddRequestHeaders(HINTERNET request, const char16_t *headers,
                              DWORD headersLength, DWORD modifiers);
BOOL WinHttpSetCredentials(HINTERNET request, DWORD authTargets,
                           DWORD authScheme, const char16_t *userName,
                           const char16_t *password, LPVOID authParams);
BOOL WinHttpSendRequest(HINTERNET request, const char16_t *headers,
                        DWORD headersLength, LPVOID optional,
                        DWORD optionalLength, DWORD totalLength,
                        DWORD_PTR context);
BOOL WinHttpReceiveResponse(HINTERNET request, LPVOID reserved);
BOOL WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel,
                         const char16_t *name, LPVOID buffer,
                         LPDWORD bufferLength, LPDWORD index);
BOOL WinHttpQueryDataAvailable(HINTERNET request,
                               LPDWORD numberOfBytesAvailable);
BOOL WinHttpReadData(HINTERNET request, LPVOID buffer,
                     DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead);
BOOL WinHttpCloseHandle(HINTERNET handle);

} // namespace platform

namespace fotoloom {
using platform::LPURL_COMPONENTS;
using platform::URL_COMPONENTS;
using platform::WINHTTP_PROXY_INFO;
using platform::WinHttpAddRequestHeaders;
using platform::WinHttpCloseHandle;
using platform::WinHttpConnect;
using platform::WinHttpCrackUrl;
using platform::WinHttpOpen;
using platform::WinHttpOpenRequest;
using platform::WinHttpQueryDataAvailable;
using platform::WinHttpQueryHeaders;
using platform::WinHttpReadData;
using platform::WinHttpReceiveResponse;
using platform::WinHttpSendRequest;
using platform::WinHttpSetCredentials;
} // namespace fotoloom

#else

using HINTERNET = void *;
using INTERNET_PORT = WORD;
using DWORD_PTR = ULONG_PTR;

using INTERNET_SCHEME = int;
inline constexpr INTERNET_SCHEME INTERNET_SCHEME_HTTP = 1;
inline constexpr INTERNET_SCHEME INTERNET_SCHEME_HTTPS = 2;

inline constexpr INTERNET_PORT INTERNET_DEFAULT_PORT = 0;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

struct URL_COMPONENTS {
  DWORD dwStructSize;
  LPWSTR lpszScheme;
  DWORD dwSchemeLength;
  INTERNET_SCHEME nScheme;
  LPWSTR lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  LPWSTR lpszUserName;
  DWORD dwUserNameLength;
  LPWSTR lpszPassword;
  DWORD dwPasswordLength;
  LPWSTR lpszUrlPath;
  DWORD dwUrlPathLength;
  LPWSTR lpszExtraInfo;
  DWORD dwExtraInfoLength;
};
using LPURL_COMPONENTS = URL_COMPONENTS *;

struct WINHTTP_PROXY_INFO {
  DWORD dwAccessType;
  LPWSTR lpszProxy;
  LPWSTR lpszProxyBypass;
};

// WinHttpOpen access types and the null arguments' names.
inline constexpr DWORD WINHTTP_ACCESS_TYPE_DEFAULT_PROXY = 0;
inline constexpr DWORD WINHTTP_ACCESS_TYPE_NO_PROXY = 1;
inline constexpr DWORD WINHTTP_ACCESS_TYPE_NAMED_PROXY = 3;
inline constexpr LPCWSTR WINHTTP_NO_PROXY_NAME = nullptr;
inline constexpr LPCWSTR WINHTTP_NO_PROXY_BYPASS = nullptr;
inline constexpr LPCWSTR WINHTTP_NO_REFERER = nullptr;
inline constexpr LPCWSTR *WINHTTP_DEFAULT_ACCEPT_TYPES = nullptr;
inline constexpr LPCWSTR WINHTTP_NO_ADDITIONAL_HEADERS = nullptr;
inline constexpr LPVOID WINHTTP_NO_REQUEST_DATA = nullptr;
inline constexpr LPCWSTR WINHTTP_HEADER_NAME_BY_INDEX = nullptr;
inline constexpr LPDWORD WINHTTP_NO_HEADER_INDEX = nullptr;
inline constexpr DWORD WINHTTP_FLAG_ASYNC = 0x10000000;

// WinHttpOpenRequest flags.
inline constexpr DWORD WINHTTP_FLAG_SECURE = 0x00800000;

// WinHttpAddRequestHeaders modifiers.
inline constexpr DWORD WINHTTP_ADDREQ_FLAG_ADD_IF_NEW = 0x10000000;
inline constexpr DWORD WINHTTP_ADDREQ_FLAG_ADD = 0x20000000;
inline constexpr DWORD WINHTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA = 0x40000000;
inline constexpr DWORD WINHTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON = 0x01000000;
inline constexpr DWORD WINHTTP_ADDREQ_FLAG_REPLACE = 0x80000000;

// WinHttpSetOption options and values.
inline constexpr DWORD WINHTTP_OPTION_RESOLVE_TIMEOUT = 2;
inline constexpr DWORD WINHTTP_OPTION_CONNECT_TIMEOUT = 3;
inline constexpr DWORD WINHTTP_OPTION_SEND_TIMEOUT = 5;
inline constexpr DWORD WINHTTP_OPTION_RECEIVE_TIMEOUT = 6;
inline constexpr DWORD WINHTTP_OPTION_SECURITY_FLAGS = 31;
inline constexpr DWORD WINHTTP_OPTION_PROXY = 38;
inline constexpr DWORD WINHTTP_OPTION_DISABLE_FEATURE = 63;
inline constexpr DWORD WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS = 89;
inline constexpr DWORD WINHTTP_OPTION_PROXY_USERNAME = 0x1002;
inline constexpr DWORD WINHTTP_OPTION_PROXY_PASSWORD = 0x1003;
inline constexpr DWORD WINHTTP_DISABLE_COOKIES = 0x00000001;
inline constexpr DWORD WINHTTP_DISABLE_REDIRECTS = 0x00000002;
inline constexpr DWORD WINHTTP_DISABLE_AUTHENTICATION = 0x00000004;
inline constexpr DWORD WINHTTP_DISABLE_KEEP_ALIVE = 0x00000008;

// WinHttpSetCredentials targets and schemes.
inline constexpr DWORD WINHTTP_AUTH_TARGET_SERVER = 0;
inline constexpr DWORD WINHTTP_AUTH_TARGET_PROXY = 1;
inline constexpr DWORD WINHTTP_AUTH_SCHEME_BASIC = 0x00000001;
inline constexpr DWORD WINHTTP_AUTH_SCHEME_NTLM = 0x00000002;
inline constexpr DWORD WINHTTP_AUTH_SCHEME_DIGEST = 0x00000008;

// WinHttpQueryHeaders information levels.
inline constexpr DWORD WINHTTP_QUERY_STATUS_CODE = 19;
inline constexpr DWORD WINHTTP_QUERY_STATUS_TEXT = 20;
inline constexpr DWORD WINHTTP_QUERY_RAW_HEADERS_CRLF = 22;
inline constexpr DWORD WINHTTP_QUERY_FLAG_NUMBER = 0x20000000;

// Error codes given by GetLastError after a failed call.
inline constexpr DWORD ERROR_WINHTTP_TIMEOUT = 12002;
inline constexpr DWORD ERROR_WINHTTP_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_WINHTTP_INVALID_URL = 12005;
inline constexpr DWORD ERROR_WINHTTP_UNRECOGNIZED_SCHEME = 12006;
inline constexpr DWORD ERROR_WINHTTP_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_WINHTTP_INVALID_OPTION = 12009;
inline constexpr DWORD ERROR_WINHTTP_OPERATION_CANCELLED = 12017;
inline constexpr DWORD ERROR_WINHTTP_INCORRECT_HANDLE_TYPE = 12018;
inline constexpr DWORD ERROR_WINHTTP_INCORRECT_HANDLE_STATE = 12019;
inline constexpr DWORD ERROR_WINHTTP_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_WINHTTP_CONNECTION_ERROR = 12030;
inline constexpr DWORD ERROR_WINHTTP_HEADER_NOT_FOUND = 12150;
inline constexpr DWORD ERROR_WINHTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr DWORD ERROR_WINHTTP_INVALID_HEADER = 12153;
inline constexpr DWORD ERROR_WINHTTP_HEADER_ALREADY_EXISTS = 12155;
inline constexpr DWORD ERROR_WINHTTP_REDIRECT_FAILED = 12156;
inline constexpr DWORD ERROR_WINHTTP_SECURE_FAILURE = 12175;

// Sessions and connections.
HINTERNET WinHttpOpen(LPCWSTR agent, DWORD accessType, LPCWSTR proxyName,
                      LPCWSTR proxyBypass, DWORD flags);
BOOL WinHttpSetTimeouts(HINTERNET session, int resolveTimeout,
                        int connectTimeout, int sendTimeout,
                        int receiveTimeout);
BOOL WinHttpCrackUrl(LPCWSTR url, DWORD urlLength, DWORD flags,
                     LPURL_COMPONENTS components);
HINTERNET WinHttpConnect(HINTERNET session, LPCWSTR serverName,
                         INTERNET_PORT serverPort, DWORD reserved);

// Requests.
HINTERNET WinHttpOpenRequest(HINTERNET connection, LPCWSTR verb,
                             LPCWSTR objectName, LPCWSTR version,
                             LPCWSTR referrer, LPCWSTR *acceptTypes,
                             DWORD flags);
BOOL WinHttpAddRequestHeaders(HINTERNET request, LPCWSTR headers,
                              DWORD headersLength, DWORD modifiers);
BOOL WinHttpSetOption(HINTERNET handle, DWORD option, LPVOID buffer,
                      DWORD bufferLength);
BOOL WinHttpSetCredentials(HINTERNET request, DWORD authTargets,
                           DWORD authScheme, LPCWSTR userName, LPCWSTR password,
                           LPVOID authParams);
BOOL WinHttpSendRequest(HINTERNET request, LPCWSTR headers, DWORD headersLength,
                        LPVOID optional, DWORD optionalLength,
                        DWORD totalLength, DWORD_PTR context);
BOOL WinHttpReceiveResponse(HINTERNET request, LPVOID reserved);
BOOL WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel, LPCWSTR name,
                         LPVOID buffer, LPDWORD bufferLength, LPDWORD index);
BOOL WinHttpQueryDataAvailable(HINTERNET request,
                               LPDWORD numberOfBytesAvailable);
BOOL WinHttpReadData(HINTERNET request, LPVOID buffer,
                     DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead);
BOOL WinHttpCloseHandle(HINTERNET handle);

#endif
