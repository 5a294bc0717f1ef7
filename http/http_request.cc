// HttpRequest: the session, the request cycle, headers, options and cookies.
#include "http/http_request.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "http/cookie_text.h"
#include "http/header_text.h"
#include "http/request_address.h"
#include "http/text_conversion.h"
#include "platform/codepage.h"
#include "platform/kernel.h"
#include "platform/wininet_cookies.h"

namespace fotoloom {
namespace {

// Carries HTTP exchanges over three nested WinHTTP handles kept in f_: session, connection and
// request. open() must succeed before send(), which applies options and cookies, adds default
// headers, tries the exchange, reads the reply's headers and may go on to a redirect through
// open() and send() again. The body is then taken either whole by responseBytes() or in pieces by
// readBody(), not both. f_.contentLength ties these steps together: 0 stands for no reply yet, -1
// for a reply without a usable length. f_.cookieMode leaves cookies to WinHTTP (0), keeps them in
// f_.cookies (1) or uses the WinINet store (2).
constexpr int kMaxOwnRedirects = 20;
constexpr std::string_view kContentLengthName = "Content-Length:";
constexpr std::string_view kLocationName = "Location:";
// Bounds the first allocation for a declared length and each later step towards it, so that a
// large Content-Length alone does not reserve the memory.
constexpr std::int64_t kMebibyte = 1048576;
// The piece that readBody hands over at most, read into the body buffer.
constexpr DWORD kBodyPieceBytes = 65536;

// Wide text for WinHTTP: null for an empty text, as the conversion gives no
// buffer then.
struct WideText {
  explicit WideText(std::string_view text) : value(platform::wideText(text)) {}
  // The pointer leads into value, so the WideText must outlive the call that uses it.
  LPCWSTR get() const { return value.empty() ? nullptr : value.c_str(); }
  // Counts UTF-16 units without the terminator, as the WinHTTP calls here take it.
  DWORD length() const { return static_cast<DWORD>(value.size()); }
  std::u16string value;
};

// A lone CR or a lone LF counts too, since either may be taken as the end of a header line.
bool hasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'a' && c <= 'z')
      c = char(c - 'a' + 'A');
  return out;
}

// Decimal digits after leading blanks; 0 without digits, INT_MAX at most.
int decimalValue(std::string_view text) {
  // " 200 OK" gives 200: the blanks are skipped and the digits end at the next blank. A sign is
  // not a digit, so "-5" gives 0.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
    ++i;
  // Clamping after every digit keeps value * 10 + 9 far inside 64 bits however many digits follow;
  // 99999999999 ends as INT_MAX.
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), INT_MAX);
  return static_cast<int>(value);
}

// The calling thread's piece buffer for readBody, kept from body to body so
// that no photo costs an allocation; a sink that reads another body on the
// same thread meanwhile gets a buffer of its own.
// Threads: the one that made it, for its lifetime.
class PieceBuffer {
public:
  PieceBuffer() {
    // The thread's buffer is already lent, so this is a nested body. Sharing it would overwrite
    // the piece that the outer sink is still reading.
    if (busy()) {
      own_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBodyPieceBytes);
      data_ = own_.get();
      return;
    }
    std::unique_ptr<std::uint8_t[]> &kept = threadKept();
    if (!kept)
      kept = std::make_unique_for_overwrite<std::uint8_t[]>(kBodyPieceBytes);
    // Set only after the allocation: if that throws, no destructor runs and the flag would stay
    // set for the rest of the thread's life.
    busy() = true;
    data_ = kept.get();
  }
  ~PieceBuffer() {
    // Only the borrower of the thread's buffer gives it back. A nested object with its own memory
    // must leave the flag set for the outer one.
    if (!own_)
      busy() = false;
  }
  // A copy's destructor would mark the thread's buffer free while the original still reads into
  // it.
  PieceBuffer(const PieceBuffer &) = delete;
  PieceBuffer &operator=(const PieceBuffer &) = delete;
  std::uint8_t *get() const { return data_; }

private:
  static std::unique_ptr<std::uint8_t[]> &threadKept() {
    thread_local std::unique_ptr<std::uint8_t[]> kept;
    return kept;
  }
  static bool &busy() {
    thread_local bool lent = false;
    return lent;
  }

  // Set only for a nested body; it also tells the destructor which kind of buffer data_ points to.
  std::unique_ptr<std::uint8_t[]> own_;
  std::uint8_t *data_ = nullptr;
};

} // namespace

// Opens a session and closes it at once. Nothing is sent, and a failed open is ignored.
void prepareHttps() {
  const WideText agent(kDefaultUserAgent);
  if (HINTERNET session =
          WinHttpOpen(agent.get(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                      WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0))
    WinHttpCloseHandle(session);
}

HttpRequest::HttpRequest() {
  // The order matters: openSession() allocates the body buffer from this heap, and applyDefaults()
  // sets timeouts on the session, which has to exist by then.
  f_.heap = GetProcessHeap();
  openSession();
  applyDefaults();
}

HttpRequest::~HttpRequest() { close(); }

void HttpRequest::openSession(std::optional<std::string_view> userAgent) {
  // A second session would orphan the first one's handles and buffer.
  releaseHandles();

  // No agent means the default one, while a given but empty agent reaches WinHTTP as null. If the
  // session cannot be opened it stays null, and open() reports that by returning false.
  const WideText agent(userAgent ? *userAgent : kDefaultUserAgent);
  f_.session = WinHttpOpen(agent.get(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                           WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0);
  f_.bodyBuffer = static_cast<std::uint8_t *>(
      HeapAlloc(f_.heap, 0, static_cast<SIZE_T>(kBodyBufferBytes)));
}

void HttpRequest::releaseHandles() {
  // Handles are closed from the innermost outwards, the reverse of the order in which they were
  // made.
  if (f_.request != nullptr)
    WinHttpCloseHandle(f_.request);
  if (f_.connection != nullptr)
    WinHttpCloseHandle(f_.connection);
  if (f_.session != nullptr)
    WinHttpCloseHandle(f_.session);
  if (f_.bodyBuffer != nullptr)
    HeapFree(f_.heap, 0, f_.bodyBuffer);
  // Nulling makes a second call harmless, which happens on each reset(): close() releases, then
  // openSession() releases again.
  f_.request = f_.connection = f_.session = nullptr;
  f_.bodyBuffer = nullptr;
}

// Drops the handles and all that belongs to an exchange, but keeps the cookies and the cookie
// mode; those are reset by applyDefaults(). Afterwards open() fails until a new session is there,
// as reset() makes one.
void HttpRequest::close() {
  releaseHandles();
  f_.bodyLength = 0;
  bodyStreamed_ = false;
  // Zero means no reply, so statusCode() and the body readers return empty results instead of
  // asking WinHTTP.
  f_.contentLength = 0;
  f_.port = 0;
  f_.redirectsDisabled = false;
  f_.proxyCredentialsPending = false;
  f_.rawHeaders.clear();
  f_.proxyUser.clear();
  f_.proxyPassword.clear();
  f_.host.clear();
  f_.url.clear();
}

void HttpRequest::applyDefaults() {
  f_.autoDefaultHeaders = true;
  f_.cookieMode = 0;
  // The empty cookie text is its framing alone, two characters long. Whoever changes f_.cookies
  // must bring f_.cookiesLength along.
  f_.cookies = "; ";
  f_.cookiesLength = 2;
  setTimeouts();
}

// With a value, puts that handle in place without closing the former one. The new handle then
// belongs to this object and is closed by releaseHandles(); passing null takes the current handle
// out of its care. The connection and request versions work alike.
HINTERNET HttpRequest::sessionHandle(std::optional<HINTERNET> value) {
  if (value)
    f_.session = *value;
  return f_.session;
}

HINTERNET HttpRequest::connectionHandle(std::optional<HINTERNET> value) {
  if (value)
    f_.connection = *value;
  return f_.connection;
}

HINTERNET HttpRequest::requestHandle(std::optional<HINTERNET> value) {
  if (value)
    f_.request = *value;
  return f_.request;
}

void HttpRequest::setAutoDefaultHeaders(bool on) { f_.autoDefaultHeaders = on; }

void HttpRequest::setCookieMode(int mode) {
  // An unknown mode falls back to 0, so the code elsewhere can take anything other than 0 and 1 as
  // 2.
  f_.cookieMode = mode >= 0 && mode <= 2 ? mode : 0;
}

// Also empties the cookie text and returns to mode 0 and default timeouts, through
// applyDefaults(). Settings to be kept must be made again afterwards.
void HttpRequest::reset(std::optional<std::string_view> userAgent) {
  close();
  openSession(userAgent);
  applyDefaults();
}

bool HttpRequest::open(std::string_view method, std::string_view url) {
  if (f_.session == nullptr)
    return false;
  // Decisions about a request (which addresses may see the session
  // cookies) read its address with this same function, so that what they
  // judge is where the request goes.
  const std::optional<RequestAddress> address = requestAddress(url);
  // Recorded even when the address is unusable and open() fails. The Referer default, the system
  // cookie calls and relative redirects all read this URL.
  f_.url = address ? address->url : withDefaultScheme(url);
  if (!address)
    return false;

  // Clears the former reply first, so that a failure further down cannot leave its headers or body
  // to be read as the new one's.
  f_.bodyLength = 0;
  f_.contentLength = 0;
  f_.rawHeaders.clear();
  bodyStreamed_ = false;
  if (f_.request != nullptr) {
    WinHttpCloseHandle(f_.request);
    f_.request = nullptr;
  }

  const std::string host = platform::programText(address->host);
  const int port = address->port;
  // The connection handle is kept while host and port stay the same. The scheme need not be
  // compared, because encryption is chosen per request by the flags below.
  if (f_.connection == nullptr || host != f_.host || port != f_.port) {
    if (f_.connection != nullptr)
      WinHttpCloseHandle(f_.connection);
    f_.connection = WinHttpConnect(f_.session, address->host.c_str(),
                                   static_cast<INTERNET_PORT>(port), 0);
    // Host and port are recorded only after success. The null handle alone makes the next open()
    // connect again, even to the host still noted in f_.host.
    if (f_.connection == nullptr) {
      f_.request = nullptr;
      return false;
    }
    f_.host = host;
    f_.port = port;
  }

  const std::string verb = method.empty() ? "GET" : upperAscii(method);
  // A verb is one token; the system's checks of it differ, so it is judged
  // here.
  if (!std::all_of(verb.begin(), verb.end(), [](char c) {
        // Bytes from 0x80 up fail whether char is signed or not: as negative values they are below
        // the blank, as positive ones above 0x7E. "GET /x" is refused for its blank.
        return c > ' ' && c < 0x7F && !std::strchr("()<>@,;:\\\"/[]?={}", c);
      }))
    return false;
  // Remembered for addDefaultHeaders(), which gives a POST its content type even without a body.
  f_.isPost = verb == "POST";
  const WideText wideVerb(verb);
  const DWORD flags =
      address->scheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
  // Needed after the exchange: redirectLocation() builds addresses from it, and followRedirect()
  // checks it for a step from HTTPS down to HTTP.
  f_.scheme = address->scheme;
  f_.request = WinHttpOpenRequest(
      f_.connection, wideVerb.get(), address->object.c_str(), nullptr,
      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
  return f_.request != nullptr;
}

// Passes the text's bytes on unchanged and uncopied. True means that a reply came, whatever its
// status code; a 404 is a success here.
bool HttpRequest::send(std::string_view body, bool keepOnClear, int retries) {
  return sendBody(std::span(reinterpret_cast<const std::uint8_t *>(body.data()),
                            body.size()),
                  keepOnClear, retries);
}

bool HttpRequest::sendBytes(std::span<const std::uint8_t> body,
                            bool keepOnClear, int retries) {
  return sendBody(body, keepOnClear, retries);
}

bool HttpRequest::sendBody(std::span<const std::uint8_t> body, bool keepOnClear,
                           int retries) {
  if (f_.request == nullptr)
    return false;
  // Must come before sending: it turns off WinHTTP's own redirects and cookies where this class
  // does that work, and puts the Cookie header in place.
  applyRequestOptions();
  const DWORD length = static_cast<DWORD>(body.size());
  if (f_.autoDefaultHeaders)
    addDefaultHeaders(length > 0);

  // retries counts the extra attempts: 2 allows three in all, while 0 or a negative number allows
  // one.
  const int attempts = std::max(retries, 0) + 1;
  bool received = false;
  for (int attempt = 0; attempt < attempts && !received; ++attempt) {
    // The whole body goes along with each attempt, so it must stay valid until the loop ends, and
    // a server may receive it more than once. The const_cast only satisfies the signature; WinHTTP
    // reads the buffer without changing it.
    received =
        WinHttpSendRequest(f_.request, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                           length > 0 ? const_cast<std::uint8_t *>(body.data())
                                      : WINHTTP_NO_REQUEST_DATA,
                           length, length, 0) &&
        WinHttpReceiveResponse(f_.request, nullptr) == TRUE;
    if (!received) {
      // A connection the server drops is 12030 on Windows and 12152 under
      // Wine; both are a lost connection worth another attempt.
      const DWORD error = GetLastError();
      // Any other failure, such as a timeout, ends the loop at once, even with attempts left.
      if (error != ERROR_WINHTTP_CANNOT_CONNECT &&
          error != ERROR_WINHTTP_CONNECTION_ERROR &&
          error != ERROR_WINHTTP_INVALID_SERVER_RESPONSE)
        return false;
    }
  }
  if (!received)
    return false;
  readResponseHeaders(keepOnClear);
  followRedirect(keepOnClear, retries);
  return true;
}

void HttpRequest::applyRequestOptions() {
  // These were given to setProxy() while no request existed. They go to the first request sent
  // afterwards, and the stored copies are dropped.
  if (f_.proxyCredentialsPending) {
    WideText user(f_.proxyUser), password(f_.proxyPassword);
    WinHttpSetOption(f_.request, WINHTTP_OPTION_PROXY_USERNAME,
                     user.value.data(), user.length());
    WinHttpSetOption(f_.request, WINHTTP_OPTION_PROXY_PASSWORD,
                     password.value.data(), password.length());
    f_.proxyCredentialsPending = false;
    f_.proxyUser.clear();
    f_.proxyPassword.clear();
  }
  // In modes 1 and 2 followRedirect() takes the steps itself. If WinHTTP followed them, cookies
  // set by the replies in between would not reach f_.cookies or the system store.
  if (f_.redirectsDisabled || f_.cookieMode > 0)
    disableWinHttpFeature(WINHTTP_DISABLE_REDIRECTS);
  if (f_.cookieMode != 0) {
    // Without this WinHTTP would add cookies from its own store beside the header built here.
    disableWinHttpFeature(WINHTTP_DISABLE_COOKIES);
    if (f_.cookieMode == 1)
      addCookieHeader();
    else if (f_.cookieMode == 2)
      addSystemCookieHeader();
  }
}

void HttpRequest::addDefaultHeaders(bool hasBody) {
  static constexpr std::u16string_view kLines[] = {
      u"Accept:*/*", u"Accept-Language:zh-cn", u"Cache-Control:no-cache"};
  // ADD_IF_NEW leaves a header alone that the caller has already set, so these are defaults only,
  // and sending the same request twice does not double them.
  for (std::u16string_view line : kLines)
    WinHttpAddRequestHeaders(f_.request, line.data(),
                             static_cast<DWORD>(line.size()),
                             WINHTTP_ADDREQ_FLAG_ADD_IF_NEW);
  // Either condition is enough: a POST without a body gets the type, and so does another verb that
  // carries one.
  if (f_.isPost || hasBody) {
    constexpr std::u16string_view kContentType =
        u"Content-Type:application/x-www-form-urlencoded";
    WinHttpAddRequestHeaders(f_.request, kContentType.data(),
                             static_cast<DWORD>(kContentType.size()),
                             WINHTTP_ADDREQ_FLAG_ADD_IF_NEW);
  }
}

bool HttpRequest::readResponseHeaders(bool keepOnClear) {
  DWORD size = 0;
  // Asked without a buffer, this call fails by design and only stores the needed size in bytes.
  // The second call below fetches the text.
  WinHttpQueryHeaders(f_.request, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                      WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size,
                      WINHTTP_NO_HEADER_INDEX);
  if (size < 1) {
    f_.contentLength = -1;
    return false;
  }
  std::vector<std::uint8_t> buffer(size, 0);
  if (!WinHttpQueryHeaders(f_.request, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                           WINHTTP_HEADER_NAME_BY_INDEX, buffer.data(), &size,
                           WINHTTP_NO_HEADER_INDEX)) {
    f_.contentLength = -1;
    return false;
  }
  f_.rawHeaders = fromWideText(buffer);

  const std::size_t at = findNoCase(f_.rawHeaders, kContentLengthName);
  if (at == std::string::npos) {
    f_.contentLength = -1;
  } else {
    const std::size_t start = at + kContentLengthName.size();
    const std::size_t end = f_.rawHeaders.find("\r\n", start);
    // Only the rest of this line is read as a number; if no line break follows, everything up to
    // the end is.
    const int value = decimalValue(std::string_view(f_.rawHeaders)
                                       .substr(start, end == std::string::npos
                                                          ? std::string::npos
                                                          : end - start));
    // Zero is kept for "no reply", so a declared length of 0 is stored as -1 and the body readers
    // simply find nothing. "Content-Length: 4" gives 4, and a length beyond INT_MAX is stored as
    // INT_MAX.
    f_.contentLength = value == 0 ? -1 : value;
  }

  // Done before followRedirect() runs, so that the next request already carries the cookies this
  // reply set.
  if (f_.cookieMode == 1)
    mergeResponseCookies(keepOnClear);
  else if (f_.cookieMode == 2)
    storeResponseCookies(keepOnClear);
  return true;
}

void HttpRequest::followRedirect(bool keepOnClear, int retries) {
  // In mode 0 WinHTTP has followed any redirects itself. With redirects disabled, the redirect
  // reply stays for the caller to read.
  if (f_.cookieMode == 0 || f_.redirectsDisabled)
    return;
  // A copy of its own, needed because open() clears f_.rawHeaders, where the address came from.
  const std::string target = redirectLocation(true);
  // Never from HTTPS down to HTTP: the cookie text would travel in clear.
  const bool downgrade =
      f_.scheme == INTERNET_SCHEME_HTTPS &&
      lowerAscii(std::string_view(target).substr(0, 7)) == "http://";
  // The chain ends here, so the counter starts afresh for the next request.
  if (target.empty() || downgrade) {
    f_.redirectCount = 0;
    return;
  }
  // The counter lives in f_ because each step is a nested send(). The twentieth redirect is still
  // followed; at the twenty-first the reply in hand is kept as the result.
  if (++f_.redirectCount > kMaxOwnRedirects) {
    f_.redirectCount = 0;
    return;
  }
  // Every step is a GET without a body, also after a POST. Headers the caller set belonged to the
  // old request handle and are not carried over; defaults and cookies are applied anew by send().
  open("GET", target);
  send({}, keepOnClear, retries);
}

std::vector<std::uint8_t> HttpRequest::responseBytes() {
  // A body handed out by readBody() is gone from the connection, so it cannot be read again here.
  if (f_.request == nullptr || f_.contentLength == 0 || bodyStreamed_)
    return {};
  // A second call returns a copy of the body already read instead of asking the connection again.
  if (f_.bodyLength != 0)
    return {f_.bodyBuffer, f_.bodyBuffer + f_.bodyLength};

  const std::int64_t declared = f_.contentLength;
  // Without a declared length it starts at the standard size. Up to one mebibyte the declared size
  // is taken exactly, beyond that one mebibyte to begin with.
  std::int64_t capacity = declared == -1          ? kBodyBufferBytes
                          : declared <= kMebibyte ? declared
                                                  : kMebibyte;
  auto *block = static_cast<std::uint8_t *>(
      HeapReAlloc(f_.heap, 0, f_.bodyBuffer, static_cast<SIZE_T>(capacity)));
  // On failure HeapReAlloc leaves the old block valid, so f_.bodyBuffer is replaced only after
  // this check, here and in the loop.
  if (block == nullptr)
    return {};
  f_.bodyBuffer = block;

  std::int64_t total = 0;
  for (;;) {
    DWORD available = 0;
    // The end of the body and a failure both stop the loop, and the bytes so far are returned. A
    // caller who must tell a cut body from a whole one uses readBody().
    if (WinHttpQueryDataAvailable(f_.request, &available) != TRUE ||
        available < 1)
      break;
    const std::int64_t needed = total + available;
    if (needed > capacity) {
      std::int64_t grown;
      // Example with 3000000 declared and 1048576 held: when 1050000 are needed, 1950000 are still
      // to come, more than a mebibyte, so the block grows to 2098576. When 2100000 are needed,
      // only 900000 remain and it grows to exactly 3000000. A body of unknown length, or longer
      // than declared, gets the standard size on top of what it needs.
      if (needed > declared || declared == -1)
        grown = needed + kBodyBufferBytes;
      else if (declared - needed > kMebibyte)
        grown = needed + kMebibyte;
      else
        grown = declared;
      block = static_cast<std::uint8_t *>(
          HeapReAlloc(f_.heap, 0, f_.bodyBuffer, static_cast<SIZE_T>(grown)));
      if (block == nullptr)
        break;
      f_.bodyBuffer = block;
      capacity = grown;
    }
    DWORD read = 0;
    // Offers all the free room, not just the bytes reported, so one call can take in data that
    // arrived meanwhile.
    if (!WinHttpReadData(f_.request, f_.bodyBuffer + total,
                         static_cast<DWORD>(capacity - total), &read))
      break;
    total += read;
    if (total >= INT_MAX)
      break;
  }
  // A length other than 0 marks the body as held: later calls of responseBytes() copy it, and
  // readBody() refuses to start.
  f_.bodyLength = static_cast<int>(total);
  return {f_.bodyBuffer, f_.bodyBuffer + total};
}

BodyRead HttpRequest::readBody(const BodySink &sink) {
  BodyRead result;
  // The body can be taken once only, so a second reading, in whichever way, gets nothing from
  // here.
  if (f_.request == nullptr || f_.contentLength == 0 || f_.bodyLength != 0 ||
      bodyStreamed_)
    return result;
  // Set before the first read: even if this reading fails or the sink stops it, part of the body
  // is gone and the rest must not pass for a whole one.
  bodyStreamed_ = true;
  const PieceBuffer piece;
  // With a declared length, reading without asking what is available first
  // lets the layer below fill the piece straight from the connection. A body
  // without one asks first: Windows' WinHTTP tells a body cut by the close
  // only there.
  const bool declared = f_.contentLength > 0 && f_.contentLength != INT_MAX;
  for (;;) {
    DWORD available = kBodyPieceBytes;
    if (!declared && WinHttpQueryDataAvailable(f_.request, &available) != TRUE)
      return result;
    DWORD read = 0;
    // Zero available bytes mean the end: the read is skipped, read stays 0 and the branch below
    // finishes.
    if (available > 0 &&
        WinHttpReadData(f_.request, piece.get(),
                        std::min<DWORD>(available, kBodyPieceBytes),
                        &read) != TRUE)
      return result;
    if (read == 0) {
      // A body that stops short of its declared length ended early, however
      // the layer below reports the end (Wine's WinHTTP as a whole one).
      result.complete = f_.contentLength <= 0 || f_.contentLength == INT_MAX ||
                        result.bytes == f_.contentLength;
      return result;
    }
    // Counted before the sink is asked, so a piece that it refuses is included in result.bytes.
    result.bytes += read;
    // The next read overwrites the piece, so a sink that needs the bytes later must copy them.
    // Returning false stops the reading without marking the body complete.
    if (!sink(std::span<const std::uint8_t>(piece.get(), read)))
      return result;
  }
}

std::string HttpRequest::responseText() {
  const std::vector<std::uint8_t> bytes = responseBytes();
  // The text ends at the first zero byte, as a C string would; callers with binary data need
  // responseBytes().
  const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
  return std::string(bytes.begin(), end);
}

std::string HttpRequest::responseTextFromUtf8() {
  return utf8ToLocalText(responseBytes());
}

// Callers must have checked that a request exists. For a header that is absent the size stays 0,
// the second query fails and the result is empty.
std::string HttpRequest::queryHeaderText(DWORD infoLevel) {
  DWORD size = 0;
  WinHttpQueryHeaders(f_.request, infoLevel, WINHTTP_HEADER_NAME_BY_INDEX,
                      nullptr, &size, WINHTTP_NO_HEADER_INDEX);
  std::vector<std::uint8_t> buffer(size, 0);
  if (!WinHttpQueryHeaders(f_.request, infoLevel, WINHTTP_HEADER_NAME_BY_INDEX,
                           buffer.data(), &size, WINHTTP_NO_HEADER_INDEX))
    return {};
  return fromWideText(buffer);
}

int HttpRequest::statusCode() {
  // Zero thus means that no reply has been received, not a status that a server sent.
  if (f_.request == nullptr || f_.contentLength == 0)
    return 0;
  return decimalValue(queryHeaderText(WINHTTP_QUERY_STATUS_CODE));
}

std::string HttpRequest::statusText() {
  if (f_.request == nullptr || f_.contentLength == 0)
    return {};
  return queryHeaderText(WINHTTP_QUERY_STATUS_TEXT);
}

std::string HttpRequest::responseHeaders() const { return f_.rawHeaders; }

std::string HttpRequest::responseHeader(std::string_view name) const {
  if (f_.rawHeaders.empty())
    return {};
  // The line break in front ties the name to the start of a line: asking for "Length" does not hit
  // "Content-Length:". Of repeated headers the first is returned.
  const std::string key = "\r\n" + std::string(name) + ":";
  const std::size_t at = findNoCase(f_.rawHeaders, key);
  if (at == std::string::npos)
    return {};
  const std::size_t start = at + key.size();
  const std::size_t end = f_.rawHeaders.find("\r\n", start);
  if (end == std::string::npos)
    return {};
  std::string_view value =
      std::string_view(f_.rawHeaders).substr(start, end - start);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
    value.remove_prefix(1);
  return std::string(value);
}

std::string HttpRequest::redirectLocation(bool absolute) const {
  if (f_.rawHeaders.empty())
    return {};
  const std::size_t at = findNoCase(f_.rawHeaders, kLocationName);
  if (at == std::string::npos)
    return {};
  const std::size_t start = at + kLocationName.size();
  const std::size_t end = f_.rawHeaders.find("\r\n", start);
  if (end == std::string::npos)
    return {};
  const std::string value = std::string(
      trimBlanks(std::string_view(f_.rawHeaders).substr(start, end - start)));
  if (!absolute || value.empty())
    return value;
  if (value.front() == '/')
    return (f_.scheme == INTERNET_SCHEME_HTTPS ? "https://" : "http://") +
           f_.host + ":" + std::to_string(f_.port) + value;
  const std::string lower = lowerAscii(std::string_view(value).substr(0, 8));
  if (lower.starts_with("http://") || lower.starts_with("https://"))
    return value;
  // Relative to the request's folder: the path's last "/", never one in
  // the scheme's "//" or in the query.
  const std::string_view base =
      std::string_view(f_.url).substr(0, f_.url.find_first_of("?#"));
  // The search for the path starts behind "://", so that the two slashes there do not pass for its
  // beginning.
  const std::size_t schemeEnd = base.find("://");
  const std::size_t pathStart =
      base.find('/', schemeEnd == std::string_view::npos ? 0 : schemeEnd + 3);
  const std::size_t lastSlash = base.rfind('/');
  // With the path "/a/b?q=/c" and the value "d", the query is cut first and the result ends in
  // "/a/d".
  if (pathStart != std::string_view::npos && lastSlash >= pathStart)
    return std::string(base.substr(0, lastSlash + 1)) + value;
  // The URL has no path at all, so the slash between host and value is added.
  return std::string(base) + "/" + value;
}

bool HttpRequest::setTimeouts(const HttpTimeouts &timeouts) {
  if (f_.session == nullptr)
    return false;
  // Set on the session and inherited by requests created later, so call this before open().
  return WinHttpSetTimeouts(f_.session, timeouts.resolve, timeouts.connect,
                            timeouts.send, timeouts.receive) == TRUE;
}

bool HttpRequest::setProxy(std::string_view server, std::string_view user,
                           std::string_view password) {
  if (f_.session == nullptr)
    return false;
  WINHTTP_PROXY_INFO info{};
  // An empty server switches back to direct connections; user and password are then ignored.
  if (server.empty()) {
    info.dwAccessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
    return WinHttpSetOption(f_.session, WINHTTP_OPTION_PROXY, &info,
                            sizeof info) == TRUE;
  }
  // The credentials are options of a request, the proxy itself one of the session. Without a
  // request they wait in f_ until applyRequestOptions() hands them over.
  if (f_.request != nullptr) {
    WideText wideUser(user), widePassword(password);
    WinHttpSetOption(f_.request, WINHTTP_OPTION_PROXY_USERNAME,
                     wideUser.value.data(), wideUser.length());
    WinHttpSetOption(f_.request, WINHTTP_OPTION_PROXY_PASSWORD,
                     widePassword.value.data(), widePassword.length());
  } else {
    f_.proxyUser = std::string(user);
    f_.proxyPassword = std::string(password);
    f_.proxyCredentialsPending = true;
  }
  // info only points into this text, so it must live until the call below has returned.
  WideText wideServer(server);
  info.dwAccessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  info.lpszProxy = wideServer.value.data();
  return WinHttpSetOption(f_.session, WINHTTP_OPTION_PROXY, &info,
                          sizeof info) == TRUE;
}

bool HttpRequest::setCredentials(std::string_view user,
                                 std::string_view password, DWORD targets,
                                 DWORD authScheme) {
  if (f_.request == nullptr)
    return false;
  const WideText wideUser(user), widePassword(password);
  // c_str() passes an empty user or password as an empty string, where get() would pass null.
  return WinHttpSetCredentials(f_.request, targets, authScheme,
                               wideUser.value.c_str(),
                               widePassword.value.c_str(), nullptr) == TRUE;
}

bool HttpRequest::setOption(int target, DWORD option, DWORD value,
                            DWORD length) {
  // Any target other than 1 and 2 means the session.
  const HINTERNET handle = target == 1   ? f_.connection
                           : target == 2 ? f_.request
                                         : f_.session;
  // The value is one 32-bit number; a longer length would read past it.
  if (handle == nullptr || length > sizeof value)
    return false;
  return WinHttpSetOption(handle, option, &value, length) == TRUE;
}

void HttpRequest::setFollowRedirects(int follow) {
  // Only the lowest bit counts: 1 and 3 follow redirects, 0 and 2 do not. It takes effect at the
  // next send().
  f_.redirectsDisabled = (follow & 1) == 0;
}

bool HttpRequest::disableWinHttpFeature(DWORD feature) {
  // Holds for this request handle only. The next open() makes a new one with the feature on again,
  // so it has to be turned off for each request.
  return WinHttpSetOption(f_.request, WINHTTP_OPTION_DISABLE_FEATURE, &feature,
                          sizeof feature) == TRUE;
}

bool HttpRequest::addHeaderLine(std::string_view line, DWORD flags) {
  // One line only: a line break inside would add headers of its own.
  if (hasLineBreak(line))
    return false;
  const WideText wide(line);
  return WinHttpAddRequestHeaders(f_.request, wide.value.c_str(), wide.length(),
                                  flags) == TRUE;
}

bool HttpRequest::setHeader(std::string_view name, std::string_view value,
                            DWORD flags) {
  if (f_.request == nullptr || name.empty() || hasLineBreak(name) ||
      hasLineBreak(value))
    return false;
  // In mode 0 WinHTTP would otherwise mix its own cookies with the given header. In modes 1 and 2
  // applyRequestOptions() does this at sending, and a Cookie header set by hand is replaced there
  // if there are cookies to send.
  if (f_.cookieMode == 0 && lowerAscii(name) == "cookie")
    disableWinHttpFeature(WINHTTP_DISABLE_COOKIES);
  return addHeaderLine(std::string(name) + ":" + std::string(value), flags);
}

bool HttpRequest::removeHeader(std::string_view name) {
  if (f_.request == nullptr || name.empty() || hasLineBreak(name))
    return false;
  if (f_.cookieMode == 0 && lowerAscii(name) == "cookie")
    disableWinHttpFeature(WINHTTP_DISABLE_COOKIES);
  // Replacing a header with an empty value is WinHTTP's way of removing it.
  return addHeaderLine(std::string(name) + ":", WINHTTP_ADDREQ_FLAG_REPLACE);
}

bool HttpRequest::setUserAgent(std::string_view agent) {
  return setHeader("User-Agent", agent);
}

bool HttpRequest::setReferer(std::optional<std::string_view> referer) {
  // Without an argument the request names its own address, as recorded by open(), as the referer.
  return setHeader("Referer", referer ? *referer : std::string_view(f_.url));
}

bool HttpRequest::setAccept(std::string_view accept) {
  return setHeader("Accept", accept);
}

bool HttpRequest::setAcceptLanguage(std::string_view language) {
  return setHeader("Accept-Language", language);
}

bool HttpRequest::setContentType(std::string_view type) {
  return setHeader("Content-Type", type);
}

bool HttpRequest::setXmlHttpRequest() {
  return setHeader("x-requested-with", "XMLHttpRequest");
}

bool HttpRequest::setClientIp(std::string_view address) {
  if (f_.request == nullptr || hasLineBreak(address))
    return false;
  const std::string a(address);
  // Four header lines in one call. They bypass addHeaderLine(), which refuses line breaks, so the
  // address itself is checked for them above.
  const std::string block = "X-Forwarded-For:" + a + "\r\nCLIENT_IP:" + a +
                            "\r\nVIA:" + a + "\r\nREMOTE_ADDR:" + a;
  const WideText wide(block);
  return WinHttpAddRequestHeaders(f_.request, wide.value.c_str(), wide.length(),
                                  WINHTTP_ADDREQ_FLAG_ADD |
                                      WINHTTP_ADDREQ_FLAG_REPLACE) == TRUE;
}

// Cookies.

bool HttpRequest::setCookie(std::string_view cookieText) {
  // The mode decides how long the cookie lasts: in mode 0 it is a header of the current request
  // only, in mode 1 it joins f_.cookies for later requests too, and in mode 2 it goes to the
  // system store under the current URL.
  switch (f_.cookieMode) {
  case 0:
    if (f_.request == nullptr)
      return false;
    disableWinHttpFeature(WINHTTP_DISABLE_COOKIES);
    return setHeader("Cookie", cookieText);
  case 1:
    return mergeCookies(cookieText);
  default:
    return setSystemCookies(cookieText);
  }
}

bool HttpRequest::addCookieHeader() {
  // The framing is taken off first: "; a=1; b=2; " is sent as "a=1; b=2". REPLACE keeps a second
  // send() of the same request from adding the cookies twice.
  return addHeaderLine("Cookie:" + cookiePairs(f_.cookies),
                       WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
}

bool HttpRequest::addSystemCookieHeader() {
  DWORD size = 0;
  InternetGetCookieA(f_.url.c_str(), nullptr, nullptr, &size);
  if (size == 0)
    return false;
  // The extra zeroed byte guarantees a terminator, since the buffer is read as a C string below.
  std::vector<char> buffer(size + 1, 0);
  InternetGetCookieA(f_.url.c_str(), nullptr, buffer.data(), &size);
  return addHeaderLine(std::string("Cookie:") + buffer.data(),
                       WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
}

void HttpRequest::mergeResponseCookies(bool keepOnClear) {
  if (mergeSetCookiePairs(f_.cookies, setCookiePairs(f_.rawHeaders),
                          keepOnClear))
    f_.cookiesLength = static_cast<int>(f_.cookies.size());
}

void HttpRequest::storeResponseCookies(bool keepOnClear) {
  for (const std::string &pair : setCookiePairs(f_.rawHeaders)) {
    // Split at the first "=", so a value may contain more of them: "a=b=c" is the cookie "a" with
    // the value "b=c".
    const std::size_t equals = pair.find('=');
    if (equals == std::string::npos)
      continue;
    const std::string name = pair.substr(0, equals);
    const std::string value = pair.substr(equals + 1);
    if (isCookieDeletion(pair)) {
      // A deletion is stored as an empty value, or skipped altogether with keepOnClear.
      if (!keepOnClear)
        InternetSetCookieA(f_.url.c_str(), name.c_str(), "");
      continue;
    }
    // With keepOnClear a value that is empty or only blanks counts as clearing, so the stored
    // cookie stays.
    if (keepOnClear && trimBlanks(value).empty())
      continue;
    InternetSetCookieA(f_.url.c_str(), name.c_str(), value.c_str());
  }
}

bool HttpRequest::setSystemCookies(std::string_view cookieText) {
  bool stored = false;
  for (std::string_view piece : cookiePieces(cookieText)) {
    const std::size_t equals = piece.find('=');
    if (equals == std::string_view::npos)
      continue;
    const std::string name(piece.substr(0, equals));
    const std::string value(piece.substr(equals + 1));
    // One stored cookie is enough for true. The |= does not short-circuit, so the remaining pieces
    // are still stored after a success.
    stored |=
        InternetSetCookieA(f_.url.c_str(), name.c_str(), value.c_str()) == TRUE;
  }
  return stored;
}

std::string HttpRequest::responseCookies() const {
  if (f_.rawHeaders.empty())
    return {};
  std::string joined;
  for (const std::string &pair : setCookiePairs(f_.rawHeaders)) {
    if (isCookieDeletion(pair))
      continue;
    joined += pair;
    joined += "; ";
  }
  // Cuts the separator behind the last pair: "a=1; b=2; " becomes "a=1; b=2". With no pairs the
  // text is empty and stays so.
  if (joined.size() >= 2)
    joined.resize(joined.size() - 2);
  return joined;
}

std::string HttpRequest::responseCookie(std::string_view name) const {
  return setCookieValue(f_.rawHeaders, name);
}

std::string HttpRequest::cookieText(std::optional<std::string_view> text) {
  if (!text)
    return cookiePairs(f_.cookies);
  // Replaces the whole text instead of merging; the framing added here is what the searches and
  // merges rely on. The caller gets its own text back unframed.
  f_.cookies = framedCookieText(*text);
  f_.cookiesLength = static_cast<int>(f_.cookies.size());
  return std::string(*text);
}

std::string HttpRequest::cookieValue(std::string_view name,
                                     bool withName) const {
  return findCookie(f_.cookies, name, withName);
}

bool HttpRequest::mergeCookies(std::string_view cookieText) {
  // False means that nothing changed, not that something failed; f_.cookiesLength is then still
  // right.
  if (!mergeCookiePairs(f_.cookies, cookieText))
    return false;
  f_.cookiesLength = static_cast<int>(f_.cookies.size());
  return true;
}

bool HttpRequest::removeCookies(std::string_view names) {
  if (!removeCookiePairs(f_.cookies, names))
    return false;
  f_.cookiesLength = static_cast<int>(f_.cookies.size());
  return true;
}

} // namespace fotoloom
