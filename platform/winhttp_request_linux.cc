// Request handles: opening, headers, options, credentials, sending and
// reading the response.
#include <algorithm>
#include <cstring>

#include "platform/winhttp.h"
#include "platform/winhttp_objects_linux.h"
#include "platform/winhttp_transfer_linux.h"

namespace platform::winhttp {

// Implements the WinHTTP calls on request handles by turning each handle into a Request, checking
// the arguments and storing settings or passing the work to the request's Transfer. A request is
// opened under a connection, then given headers, options and credentials, then sent, which creates
// the Transfer on first use. WinHttpReceiveResponse needs that Transfer, and the header,
// availability and read calls need one that has received its response; out of order they fail with
// ERROR_WINHTTP_INCORRECT_HANDLE_STATE. Each call holds a shared pointer to the object, so it
// outlives a handle that is unregistered meanwhile. Only session settings are locked here, as a
// request belongs to one thread at a time.
Request::Request() : Object(Kind::request) {}
Request::~Request() = default;

} // namespace platform::winhttp

using namespace platform::winhttp;

namespace {

// True for a non-empty run of visible ASCII without separators: "GET" passes, while "GET /" fails
// on the blank and bytes from 0x7F up fail the range test. It keeps a verb from breaking up the
// request line.
bool isToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > ' ' && u < 0x7F &&
           std::strchr("()<>@,;:\\\"/[]?={}", c) == nullptr;
  });
}

// A wide string option value of `length` characters, ending early at a zero.
std::string wideOption(LPVOID buffer, DWORD length) {
  const auto *text = static_cast<const WCHAR *>(buffer);
  // The count is passed on explicitly, so the option value needs no terminator; the length test
  // comes first to keep the scan from reading beyond the buffer.
  long count = 0;
  while (count < static_cast<long>(length) && text[count] != 0)
    ++count;
  return utf8FromWide(text, count);
}

// Takes the first four bytes of a buffer that may be longer. On failure `value` is untouched and
// the last error is set, so callers just return FALSE.
bool readDword(LPVOID buffer, DWORD length, DWORD &value) {
  if (buffer == nullptr || length < sizeof(DWORD)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  // Copied bytewise because the caller's buffer need not be aligned for a DWORD.
  std::memcpy(&value, buffer, sizeof value);
  return true;
}

// Converts the caller's structure into UTF-8 copies, so its strings need not outlive the call. The
// size must match exactly, unlike in readDword.
bool proxyFromInfo(LPVOID buffer, DWORD length, ProxyConfig &config) {
  if (buffer == nullptr || length != sizeof(WINHTTP_PROXY_INFO)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const auto &info = *static_cast<const WINHTTP_PROXY_INFO *>(buffer);
  // Any access type other than a named proxy keeps this default, which is a direct connection. Set
  // on a request, it still counts as an override and hides the session's proxy.
  config = ProxyConfig{};
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
    if (info.lpszProxy == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return false;
    }
    config.accessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    config.proxy = utf8FromWide(info.lpszProxy);
    config.bypass = utf8FromWide(info.lpszProxyBypass);
  }
  return true;
}

// The gate for calls that read the response. Null comes with the last error set, either by the
// handle lookup or here when nothing has been received yet.
std::shared_ptr<Request> sentRequest(HINTERNET handle) {
  auto request = lookup<Request>(handle, Kind::request);
  if (request && (!request->transfer || !request->transfer->received())) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return nullptr;
  }
  return request;
}

} // namespace

HINTERNET WinHttpOpenRequest(HINTERNET connectionHandle, LPCWSTR verb,
                             LPCWSTR objectName, LPCWSTR version,
                             LPCWSTR referrer, LPCWSTR *acceptTypes,
                             DWORD flags) {
  auto connection = lookup<Connection>(connectionHandle, Kind::connection);
  if (!connection)
    return nullptr;
  // The request gets its handle only at the very end, so each early return below simply drops it
  // and leaves nothing to close.
  auto request = std::make_shared<Request>();
  request->verb = verb != nullptr && *verb != 0 ? utf8FromWide(verb) : "GET";
  if (!isToken(request->verb)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::string object = objectName != nullptr && *objectName != 0
                                 ? utf8FromWide(objectName)
                                 : "/";
  std::string target = escapeTarget(object);
  // A target must start with a slash, except for the lone "*" that asks about the server as a
  // whole. For example, "a b" is escaped to "a%20b" and becomes "/a%20b"; a missing name became
  // "/" above.
  request->target =
      target.front() != '/' && target != "*" ? "/" + target : std::move(target);
  // A null or empty version means HTTP/1.1. The comparison is exact, so "http/1.1" is refused.
  if (version != nullptr && *version != 0) {
    const std::string text = utf8FromWide(version);
    if (text == "HTTP/1.0")
      request->http10 = true;
    else if (text != "HTTP/1.1") {
      SetLastError(ERROR_INVALID_PARAMETER);
      return nullptr;
    }
  }
  DWORD error = 0;
  if (referrer != nullptr && *referrer != 0 &&
      !request->headers.apply("Referer: " + utf8FromWide(referrer),
                              WINHTTP_ADDREQ_FLAG_ADD, error)) {
    SetLastError(error);
    return nullptr;
  }
  if (acceptTypes != nullptr && acceptTypes[0] != nullptr) {
    std::string accept = "Accept: ";
    for (LPCWSTR *type = acceptTypes; *type != nullptr; ++type) {
      if (type != acceptTypes)
        accept += ", ";
      accept += utf8FromWide(*type);
    }
    if (!request->headers.apply(accept, WINHTTP_ADDREQ_FLAG_ADD, error)) {
      SetLastError(error);
      return nullptr;
    }
  }
  request->secure = (flags & WINHTTP_FLAG_SECURE) != 0;
  request->connection = std::move(connection);
  return registerObject(std::move(request));
}

BOOL WinHttpAddRequestHeaders(HINTERNET requestHandle, LPCWSTR headers,
                              DWORD headersLength, DWORD modifiers) {
  auto request = lookup<Request>(requestHandle, Kind::request);
  if (!request)
    return FALSE;
  if (headers == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A length of -1 means the text runs up to its terminator, so the search for zeros below applies
  // only to an explicit length.
  const long length =
      headersLength == static_cast<DWORD>(-1) ? -1 : long(headersLength);
  // A zero inside the given length would cut a line short unseen.
  if (length > 0 &&
      std::find(headers, headers + length, WCHAR{0}) != headers + length) {
    SetLastError(ERROR_WINHTTP_INVALID_HEADER);
    return FALSE;
  }
  DWORD error = 0;
  if (!request->headers.apply(utf8FromWide(headers, length), modifiers,
                              error)) {
    SetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL WinHttpSetOption(HINTERNET handle, DWORD option, LPVOID buffer,
                      DWORD bufferLength) {
  // This shared pointer must stay in scope for the whole call, since session and request below are
  // raw pointers to its object. For a connection handle both are null.
  const std::shared_ptr<Object> object = lookupObject(handle, std::nullopt);
  if (!object)
    return FALSE;
  Session *session = object->kind() == Kind::session
                         ? static_cast<Session *>(object.get())
                         : nullptr;
  Request *request = object->kind() == Kind::request
                         ? static_cast<Request *>(object.get())
                         : nullptr;
  const auto wrongHandle = [] {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
    return FALSE;
  };
  DWORD value = 0;
  switch (option) {
  case WINHTTP_OPTION_DISABLE_FEATURE:
    if (request == nullptr)
      return wrongHandle();
    if (!readDword(buffer, bufferLength, value))
      return FALSE;
    // Flags accumulate: a later call can add features to disable but cannot enable one again.
    request->disabledFeatures |= value;
    return TRUE;
  case WINHTTP_OPTION_PROXY: {
    ProxyConfig config;
    if (session == nullptr && request == nullptr)
      return wrongHandle();
    // The value is parsed into a local before the lock is taken, so a bad buffer leaves the old
    // proxy in place and the lock covers only the move.
    if (!proxyFromInfo(buffer, bufferLength, config))
      return FALSE;
    if (session != nullptr) {
      std::lock_guard lock(session->mutex);
      session->proxy = std::move(config);
    } else {
      request->proxy = std::move(config);
    }
    return TRUE;
  }
  case WINHTTP_OPTION_PROXY_USERNAME:
  case WINHTTP_OPTION_PROXY_PASSWORD:
    if (request == nullptr)
      return wrongHandle();
    // These are the same fields that WinHttpSetCredentials fills for a proxy target, so whichever
    // call comes last wins.
    if (buffer == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return FALSE;
    }
    (option == WINHTTP_OPTION_PROXY_USERNAME ? request->proxyUser
                                             : request->proxyPassword) =
        wideOption(buffer, bufferLength);
    return TRUE;
  case WINHTTP_OPTION_RESOLVE_TIMEOUT:
  case WINHTTP_OPTION_CONNECT_TIMEOUT:
  case WINHTTP_OPTION_SEND_TIMEOUT:
  case WINHTTP_OPTION_RECEIVE_TIMEOUT:
  case WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS: {
    if (session == nullptr && request == nullptr)
      return wrongHandle();
    if (!readDword(buffer, bufferLength, value))
      return FALSE;
    const auto apply = [&](Timeouts &timeouts, DWORD &maxRedirects) {
      // A DWORD of 0xFFFFFFFF becomes -1 here, which Timeouts treats as no limit, just like 0.
      const int ms = static_cast<int>(value);
      switch (option) {
      case WINHTTP_OPTION_RESOLVE_TIMEOUT:
        timeouts.resolve = ms;
        break;
      case WINHTTP_OPTION_CONNECT_TIMEOUT:
        timeouts.connect = ms;
        break;
      case WINHTTP_OPTION_SEND_TIMEOUT:
        timeouts.send = ms;
        break;
      case WINHTTP_OPTION_RECEIVE_TIMEOUT:
        timeouts.receive = ms;
        break;
      // The outer switch lets in only five options, so what is left here is the redirect limit,
      // which stays unsigned.
      default:
        maxRedirects = value;
      }
    };
    if (session != nullptr) {
      std::lock_guard lock(session->mutex);
      apply(session->timeouts, session->maxRedirects);
    } else {
      // The first such option on a request copies all the session's time-outs and its redirect
      // limit, then changes one value. Setting only receive to 5000 under a session with default
      // values gives resolve 0, connect 60000, send 30000, receive 5000. From then on, later
      // changes to these session settings no longer reach this request.
      const Session &owner = *request->connection->session;
      {
        // The session may be changed by another thread, so both values are read under its lock.
        // The request's own copies need none.
        std::lock_guard lock(owner.mutex);
        if (!request->timeouts)
          request->timeouts = owner.timeouts;
        if (!request->maxRedirects)
          request->maxRedirects = owner.maxRedirects;
      }
      apply(*request->timeouts, *request->maxRedirects);
    }
    return TRUE;
  }
  default:
    // Other 32-bit options are taken and have no effect here.
    return readDword(buffer, bufferLength, value) ? TRUE : FALSE;
  }
}

BOOL WinHttpSetCredentials(HINTERNET requestHandle, DWORD authTargets,
                           DWORD authScheme, LPCWSTR userName, LPCWSTR password,
                           LPVOID) {
  auto request = lookup<Request>(requestHandle, Kind::request);
  if (!request)
    return FALSE;
  // Only Basic is accepted, and exactly one target per call: both target flags combined match
  // neither comparison and are refused. Server and proxy credentials therefore take two calls.
  if (authScheme != WINHTTP_AUTH_SCHEME_BASIC || userName == nullptr ||
      (authTargets != WINHTTP_AUTH_TARGET_SERVER &&
       authTargets != WINHTTP_AUTH_TARGET_PROXY)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::string user = utf8FromWide(userName);
  // A null password is stored as an empty one, so the user name never stands without a password.
  std::string secret = password != nullptr ? utf8FromWide(password) : "";
  if (authTargets == WINHTTP_AUTH_TARGET_SERVER) {
    request->serverUser = std::move(user);
    request->serverPassword = std::move(secret);
  } else {
    request->proxyUser = std::move(user);
    request->proxyPassword = std::move(secret);
  }
  return TRUE;
}

BOOL WinHttpSendRequest(HINTERNET requestHandle, LPCWSTR headers,
                        DWORD headersLength, LPVOID optional,
                        DWORD optionalLength, DWORD totalLength, DWORD_PTR) {
  auto request = lookup<Request>(requestHandle, Kind::request);
  if (!request)
    return FALSE;
  // Bodies sent later with WinHttpWriteData are not supported.
  if (totalLength != optionalLength ||
      (optional == nullptr && optionalLength != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The extra headers join the request's own list and stay there for later sends. The nested call
  // has already set the last error when it fails.
  if (headers != nullptr && headersLength != 0 &&
      !WinHttpAddRequestHeaders(requestHandle, headers, headersLength,
                                WINHTTP_ADDREQ_FLAG_ADD))
    return FALSE;
  // The body is copied and handed over, so the Transfer does not depend on the caller's buffer.
  std::vector<std::uint8_t> body;
  if (optionalLength > 0) {
    const auto *bytes = static_cast<const std::uint8_t *>(optional);
    body.assign(bytes, bytes + optionalLength);
  }
  // Created once and reused, so a repeated send on the same handle goes through the same Transfer.
  if (!request->transfer)
    request->transfer = std::make_unique<Transfer>(*request);
  return request->transfer->send(std::move(body)) ? TRUE : FALSE;
}

BOOL WinHttpReceiveResponse(HINTERNET requestHandle, LPVOID reserved) {
  auto request = lookup<Request>(requestHandle, Kind::request);
  if (!request)
    return FALSE;
  if (reserved != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // No Transfer means that no send has got past its argument checks yet.
  if (!request->transfer) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return FALSE;
  }
  return request->transfer->receive() ? TRUE : FALSE;
}

BOOL WinHttpQueryHeaders(HINTERNET requestHandle, DWORD infoLevel, LPCWSTR name,
                         LPVOID buffer, LPDWORD bufferLength, LPDWORD index) {
  (void)name;
  if (bufferLength == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto request = sentRequest(requestHandle);
  if (!request)
    return FALSE;
  // Each supported item has a single value, so only index 0 exists. Success raises the index to 1,
  // which ends a caller's loop with ERROR_WINHTTP_HEADER_NOT_FOUND on the next call.
  if (index != nullptr && *index != 0) {
    SetLastError(ERROR_WINHTTP_HEADER_NOT_FOUND);
    return FALSE;
  }
  const std::vector<std::string> &lines = request->transfer->headerLines();
  const std::string_view statusLine =
      lines.empty() ? std::string_view{} : std::string_view(lines.front());
  // For "HTTP/1.1 404 Not Found" the first space is at 8, the rest is "404 Not Found", its space
  // is at 3, and the code is "404". Without a reason phrase, as in "HTTP/2 200", secondSpace is
  // npos and the code is the whole rest.
  const std::size_t firstSpace = statusLine.find(' ');
  const std::string_view afterVersion = firstSpace == std::string_view::npos
                                            ? std::string_view{}
                                            : statusLine.substr(firstSpace + 1);
  const std::size_t secondSpace = afterVersion.find(' ');
  const std::string_view code = afterVersion.substr(0, secondSpace);

  std::u16string text;
  // Only the number flag is masked off, so a level carrying any other modifier bit ends in the
  // default case.
  switch (infoLevel & ~WINHTTP_QUERY_FLAG_NUMBER) {
  case WINHTTP_QUERY_RAW_HEADERS_CRLF:
    for (const std::string &line : lines) {
      text += wideFromHeaderBytes(line);
      text += u"\r\n";
    }
    // The extra CR LF closes the block with an empty line, as at the end of a header section.
    text += u"\r\n";
    break;
  case WINHTTP_QUERY_STATUS_CODE:
    text = wideFromHeaderBytes(code);
    break;
  case WINHTTP_QUERY_STATUS_TEXT:
    // A status line without a reason phrase leaves the text empty, and the call still succeeds.
    if (secondSpace != std::string_view::npos)
      text = wideFromHeaderBytes(afterVersion.substr(secondSpace + 1));
    break;
  default:
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }

  if ((infoLevel & WINHTTP_QUERY_FLAG_NUMBER) != 0) {
    DWORD number = 0;
    // Builds the value digit by digit: "404" gives 4, 40, 404. Any other character, a blank
    // included, fails the whole query.
    for (char16_t c : text) {
      if (c < u'0' || c > u'9') {
        SetLastError(ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
        return FALSE;
      }
      number = number * 10 + DWORD(c - u'0');
    }
    if (buffer == nullptr || *bufferLength < sizeof number) {
      *bufferLength = sizeof number;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(buffer, &number, sizeof number);
    *bufferLength = sizeof number;
  } else {
    // Sizes are in bytes. "404" needs 8 with its terminator, which is what a null or short buffer
    // is told; on success the reported length is 6, without the terminator.
    const DWORD needed =
        static_cast<DWORD>((text.size() + 1) * sizeof(char16_t));
    if (buffer == nullptr || *bufferLength < needed) {
      *bufferLength = needed;
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return FALSE;
    }
    std::memcpy(buffer, text.c_str(), needed);
    *bufferLength = needed - sizeof(char16_t);
  }
  if (index != nullptr)
    ++*index;
  return TRUE;
}

BOOL WinHttpQueryDataAvailable(HINTERNET requestHandle,
                               LPDWORD numberOfBytesAvailable) {
  auto request = sentRequest(requestHandle);
  if (!request)
    return FALSE;
  // Collected in a local, so the caller's variable is written only on success.
  DWORD available = 0;
  if (!request->transfer->queryAvailable(available))
    return FALSE;
  if (numberOfBytesAvailable != nullptr)
    *numberOfBytesAvailable = available;
  return TRUE;
}

BOOL WinHttpReadData(HINTERNET requestHandle, LPVOID buffer,
                     DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead) {
  auto request = sentRequest(requestHandle);
  if (!request)
    return FALSE;
  // A null buffer is fine for a read of zero bytes, which still goes to the Transfer.
  if (buffer == nullptr && numberOfBytesToRead != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD read = 0;
  const bool ok = request->transfer->read(static_cast<std::uint8_t *>(buffer),
                                          numberOfBytesToRead, read);
  // Unlike in WinHttpQueryDataAvailable, the count is stored even when the read fails; it starts
  // at 0, so the caller never sees an unset value.
  if (numberOfBytesRead != nullptr)
    *numberOfBytesRead = read;
  return ok ? TRUE : FALSE;
}
