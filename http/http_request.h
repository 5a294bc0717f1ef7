// HttpRequest: one HTTP conversation with one or more servers over WinHTTP.
//
// Threads: an object belongs to one thread at a time and holds no lock;
// different objects may run on different threads at once. Every call is
// synchronous and blocks up to the session's timeouts.
//
// Texts are program text (code page 936) in std::string; bodies are bytes.
// Operations report failure by their result (false, 0 or empty) and log
// nothing. Two things still leave a call as an exception: std::bad_alloc
// when memory runs out, and the platform's stop of the calling thread
// (TerminateThread at shut-down), which unwinds out of any call that waits
// on the network; the object stays destructible after either.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"
#include "platform/winhttp.h"

namespace fotoloom {

inline constexpr std::string_view kDefaultUserAgent =
    "Mozilla/5.0 (compatible; MSIE 10.0; Windows NT 6.2)";
inline constexpr std::string_view kFormContentType =
    "application/x-www-form-urlencoded";

// The size of the body buffer that a session starts with, and the step in
// which it grows for a body of unknown length.
inline constexpr std::int64_t kBodyBufferBytes = 10240;

// The four WinHTTP timeouts in milliseconds; designated initializers give
// some and keep the defaults for the others: setTimeouts({.connect = 500}).
struct HttpTimeouts {
  int resolve = 10000;
  int connect = 15000;
  int send = 120000;
  int receive = 300000;
};

// The object's state, readable through HttpRequest::fields().
struct HttpRequestFields {
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr; // for host and port
  HINTERNET request = nullptr;    // the current request
  std::string host;
  int port = 0;
  std::string url; // the URL last given to open, with "http://" put in front
                   // when it had no scheme
  int scheme = 0;  // INTERNET_SCHEME_HTTP or INTERNET_SCHEME_HTTPS
  bool isPost = false;
  HANDLE heap = nullptr;
  std::uint8_t *bodyBuffer = nullptr; // from heap; receives the body
  int bodyLength = 0;                 // 0 = body not read yet
  int contentLength = 0;  // 0 = no response yet; -1 = no usable length
  std::string rawHeaders; // status line and header lines, each CR LF ended
  bool autoDefaultHeaders = false;
  int cookieMode = 0;  // 0 WinHTTP, 1 `cookies`, 2 the system cookie store
  std::string cookies; // "; " pair "; " pair "; " ...; "; " when empty
  int cookiesLength = 0;
  bool redirectsDisabled = false;
  int redirectCount = 0; // redirects followed in a row by the object
  bool proxyCredentialsPending = false;
  std::string proxyUser;
  std::string proxyPassword;
};

// What readBody handed over.
struct BodyRead {
  std::int64_t bytes = 0; // given to the sink
  bool complete = false;  // the body ended as its response framed it, and
                          // the sink took every piece
};

// Takes one piece of a body; false stops the reading.
using BodySink = std::function<bool(std::span<const std::uint8_t> piece)>;

// Opens and closes a WinHTTP session, which makes ready what the first
// secure connection would otherwise wait for (with the Linux layer: curl,
// OpenSSL and the certificate authorities, once per process); for a thread
// to call while another waits on something else, such as the secret store.
// Any thread.
void prepareHttps();

class HttpRequest {
public:
  // Takes the process heap, opens a session with the built-in agent and
  // applies the defaults: cookie mode 0, default headers on, default
  // timeouts, empty cookie text.
  HttpRequest();
  // Closes the handles and frees the body buffer.
  ~HttpRequest();
  // Never copied: a copy would share handles and the buffer.
  HttpRequest(const HttpRequest &) = delete;
  HttpRequest &operator=(const HttpRequest &) = delete;

  // --- Making a request.

  // WinHttpSetTimeouts's result; false without a session.
  bool setTimeouts(const HttpTimeouts &timeouts = {});
  // Opens a request; an empty method means GET, a URL without scheme gets
  // "http://". True when a request handle was made. The connection is kept
  // while host and port stay the same.
  bool open(std::string_view method, std::string_view url);
  // Redirects forbidden when the lowest bit of `follow` is 0.
  void setFollowRedirects(int follow = 1);
  // Cookies for the request, by cookie mode: a Cookie header (mode 0),
  // merged into `cookies` (mode 1), into the system store (mode 2).
  bool setCookie(std::string_view cookieText);
  // A Referer header on the current request; omitted: the request's own url.
  bool setReferer(std::optional<std::string_view> referer = std::nullopt);
  // Sends the text body as its bytes and receives the response, retrying
  // up to `retries` more times on a lost connection (12029, 12030). True
  // when a response was received.
  bool send(std::string_view body = {}, bool keepOnClear = false,
            int retries = 0);

  // --- Reading a reply.

  // 0 before a response.
  int statusCode();
  // The value of the first header line called `name` (any case).
  std::string responseHeader(std::string_view name) const;
  // The response's Set-Cookie pairs that are not deletions, "; " apart.
  std::string responseCookies() const;
  // The Location value, made absolute against host, port and url when
  // `absolute`.
  std::string redirectLocation(bool absolute = false) const;
  // Reads the body from the network as it arrives and hands it to `sink`
  // in pieces of at most 64 KiB, read through the body buffer, so that no
  // more of the body than one piece (and the layer's own buffer) is held.
  // The bytes are not kept: responseBytes and the text getters give empty
  // afterwards, until the next open. Before a response, and when the body
  // has been read already, nothing is read and the result is empty. A body
  // that ends early (the connection lost, or fewer bytes than its
  // Content-Length) gives complete = false.
  BodyRead readBody(const BodySink &sink);
  // The body: read from the network the first time, from the buffer
  // afterwards. Empty before a response.
  std::vector<std::uint8_t> responseBytes();

  // ==== Kept for the operation table: complete for callers to come. None of
  // these is called outside the tests and the class itself.

  // --- The session and the object's switches.

  // Opens the session (with `userAgent`, or the built-in agent when
  // omitted) and allocates the body buffer (kBodyBufferBytes).
  void openSession(std::optional<std::string_view> userAgent = std::nullopt);
  // Closes request, connection and session, frees the buffer and clears
  // the response state; keeps the cookie text and the cookie mode.
  void close();
  // Default headers on, cookie mode 0, empty cookie text, default timeouts.
  void applyDefaults();
  // close, openSession (with the agent when given), applyDefaults.
  void reset(std::optional<std::string_view> userAgent = std::nullopt);
  // Whether send adds the default headers (addDefaultHeaders).
  void setAutoDefaultHeaders(bool on = true);
  // Modes 0 (WinHTTP's own cookies), 1 (`cookies`, sent by the object) and
  // 2 (the system cookie store); any other value selects 0.
  void setCookieMode(int mode = 1);
  // Get, or set without closing anything, one of the three handles.
  HINTERNET sessionHandle(std::optional<HINTERNET> value = std::nullopt);
  HINTERNET connectionHandle(std::optional<HINTERNET> value = std::nullopt);
  HINTERNET requestHandle(std::optional<HINTERNET> value = std::nullopt);

  // --- The steps that send takes, public so that a caller can take them
  // one by one.

  // Accept, Accept-Language, Cache-Control and, with a body or for POST,
  // the form Content-Type, each only when the request lacks it.
  void addDefaultHeaders(bool hasBody);
  // Pending proxy credentials, redirect and cookie switches, the Cookie
  // header of modes 1 and 2.
  void applyRequestOptions();
  // A Cookie header from `cookies` on the current request.
  bool addCookieHeader();
  // A Cookie header from the system cookie store; false when it has none
  // for url.
  bool addSystemCookieHeader();
  // Reads the header block and Content-Length and captures cookies;
  // false when the headers could not be read.
  bool readResponseHeaders(bool keepOnClear);
  // The response's Set-Cookie pairs into `cookies`.
  void mergeResponseCookies(bool keepOnClear);
  // The response's Set-Cookie pairs into the system cookie store for url.
  void storeResponseCookies(bool keepOnClear);
  // Pairs "a=1; b=2" into the system cookie store for url; true when at
  // least one was stored.
  bool setSystemCookies(std::string_view cookieText);
  // In cookie modes 1 and 2, follows the response's Location (at most 20
  // in a row).
  void followRedirect(bool keepOnClear, int retries);

  // --- Requests and responses.

  // open with the method GET.
  bool open(std::string_view url) { return open("GET", url); }
  // send with a byte body.
  bool sendBytes(std::span<const std::uint8_t> body = {},
                 bool keepOnClear = false, int retries = 0);
  // The body as program text, up to its first zero byte.
  std::string responseText();
  // The body decoded from UTF-8, as program text.
  std::string responseTextFromUtf8();
  // Empty before a response.
  std::string statusText();
  // A copy of the raw header block.
  std::string responseHeaders() const;
  // The value of the first Set-Cookie for `name`.
  std::string responseCookie(std::string_view name) const;

  // --- Proxy, credentials, options and request headers.

  // Proxy for the session (none when `server` is empty); credentials for
  // the current request, or pending for the next one sent.
  bool setProxy(std::string_view server, std::string_view user = {},
                std::string_view password = {});
  // Credentials on the current request; false without one.
  bool setCredentials(std::string_view user, std::string_view password,
                      DWORD targets = WINHTTP_AUTH_TARGET_SERVER,
                      DWORD authScheme = WINHTTP_AUTH_SCHEME_BASIC);
  // A 32-bit option on the connection (target 1), the request (target 2)
  // or the session (any other target); false when that handle is 0.
  bool setOption(int target, DWORD option, DWORD value,
                 DWORD length = sizeof(DWORD));
  // Adds the line name ":" value; false without a request, for an empty
  // name, or when name or value holds a CR or LF.
  bool setHeader(std::string_view name, std::string_view value,
                 DWORD flags = WINHTTP_ADDREQ_FLAG_ADD |
                               WINHTTP_ADDREQ_FLAG_REPLACE);
  // Removes a request header.
  bool removeHeader(std::string_view name);
  // Named headers on the current request.
  bool setUserAgent(std::string_view agent = kDefaultUserAgent);
  bool setAccept(std::string_view accept = "*/*");
  bool setAcceptLanguage(std::string_view language = "zh-cn");
  bool setContentType(std::string_view type = kFormContentType);
  bool setXmlHttpRequest();
  // X-Forwarded-For, CLIENT_IP, VIA and REMOTE_ADDR, all `address`.
  bool setClientIp(std::string_view address);

  // --- The object's own cookie text (cookie mode 1).

  // Given: replaces `cookies` (made "; "-framed) and returns the text as
  // given. Omitted: the pairs without the framing "; ".
  std::string cookieText(std::optional<std::string_view> text = std::nullopt);
  // One cookie's value (or "name=value" with `withName`) from `cookies`.
  std::string cookieValue(std::string_view name, bool withName = false) const;
  // Pairs "a=1; b=2" into `cookies`; true when it changed.
  bool mergeCookies(std::string_view cookieText);
  // Names "a; b=..." out of `cookies`; true when it changed.
  bool removeCookies(std::string_view names);

  // The object's state, for diagnostics and tests.
  const HttpRequestFields &fields() const { return f_; }

private:
  // Closes the three handles and frees the body buffer.
  void releaseHandles();
  bool sendBody(std::span<const std::uint8_t> body, bool keepOnClear,
                int retries);
  bool addHeaderLine(std::string_view line, DWORD flags);
  bool disableWinHttpFeature(DWORD feature);
  std::string queryHeaderText(DWORD infoLevel);

  HttpRequestFields f_;
  bool bodyStreamed_ = false; // readBody has taken the current body
};

} // namespace fotoloom
