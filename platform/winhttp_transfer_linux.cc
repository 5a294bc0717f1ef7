/*
 * Runs an HTTP exchange over curl's multi interface, on the calling thread and while a caller
 * waits. send, receive, queryAvailable and read hand drive a condition, and drive turns curl until
 * it holds, the response ends or something fails. The curl callbacks fill the shared state:
 * onHeader collects lines and has redirects decided, onBody delivers or stages bytes, onProgress
 * and onPrerequest track the upload. A followed redirect is a new hop, set up by startHop and
 * settled by finishHop. The order is send, receive, then reads, and state_ enforces it.
 */
#include "platform/winhttp_transfer_linux.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/kernel.h"
#include "platform/winhttp_tls_end_linux.h"
#include "platform/winhttp_trust_linux.h"

namespace platform::winhttp {
namespace {

// The body buffer pauses curl beyond this many unread bytes.
constexpr std::size_t kBufferLimit = 256 * 1024;
// The most that curl hands over at once: a TLS record's worth, which is all
// that one read of the connection gives. (A buffer of 64 KB or more, freed
// with each transfer's easy handle, would also make glibc consolidate its
// heap every time.)
constexpr std::size_t kCurlChunk = 16 * 1024;
// Longest wait inside curl before the stop flag is looked at again.
constexpr long kPollSliceMs = 100;

// The value of header `name` in a response's lines (the status line first).
std::optional<std::string_view>
headerValue(const std::vector<std::string> &lines, std::string_view name) {
  // Starts at 1 to pass over the status line. The first match wins, and the view returned points
  // into `lines`, so it dies with them.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos &&
        equalsNoCase(trimBlanks(line.substr(0, colon)), name))
      return trimBlanks(line.substr(colon + 1));
  }
  return std::nullopt;
}

DWORD errorOf(CURLcode code) {
  switch (code) {
  case CURLE_OK:
    return ERROR_SUCCESS;
  case CURLE_COULDNT_CONNECT:
    return ERROR_WINHTTP_CANNOT_CONNECT;
  case CURLE_COULDNT_RESOLVE_HOST:
  case CURLE_COULDNT_RESOLVE_PROXY:
    return ERROR_WINHTTP_NAME_NOT_RESOLVED;
  case CURLE_OPERATION_TIMEDOUT:
    return ERROR_WINHTTP_TIMEOUT;
  case CURLE_SSL_CONNECT_ERROR:
  case CURLE_PEER_FAILED_VERIFICATION:
  case CURLE_SSL_CERTPROBLEM:
  case CURLE_SSL_CIPHER:
  case CURLE_SSL_CACERT_BADFILE:
  case CURLE_SSL_CRL_BADFILE:
  case CURLE_SSL_ISSUER_ERROR:
  case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
  case CURLE_SSL_INVALIDCERTSTATUS:
  case CURLE_SSL_ENGINE_NOTFOUND:
  case CURLE_SSL_ENGINE_SETFAILED:
  case CURLE_SSL_ENGINE_INITFAILED:
  case CURLE_USE_SSL_FAILED:
    return ERROR_WINHTTP_SECURE_FAILURE;
  case CURLE_SEND_ERROR:
  case CURLE_RECV_ERROR:
  case CURLE_GOT_NOTHING:
  case CURLE_PARTIAL_FILE:
    return ERROR_WINHTTP_CONNECTION_ERROR;
  case CURLE_WEIRD_SERVER_REPLY:
  // What curl 7.88's header store says of a header line it cannot take (no
  // colon, or a folded line with nothing before it to continue).
  case CURLE_BAD_FUNCTION_ARGUMENT:
  case CURLE_UNSUPPORTED_PROTOCOL:
  case CURLE_BAD_CONTENT_ENCODING:
  case CURLE_HTTP2:
  case CURLE_HTTP2_STREAM:
    return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
  case CURLE_ABORTED_BY_CALLBACK:
    return ERROR_WINHTTP_OPERATION_CANCELLED;
  case CURLE_OUT_OF_MEMORY:
    return ERROR_NOT_ENOUGH_MEMORY;
  case CURLE_URL_MALFORMAT:
    return ERROR_WINHTTP_INVALID_URL;
  default:
    return ERROR_WINHTTP_INTERNAL_ERROR;
  }
}

// A bare IPv6 address needs brackets in a URL, or its colons would read as a port: "::1" becomes
// "[::1]", and "[::1]" stays.
std::string hostForUrl(const std::string &host) {
  if (host.find(':') != std::string::npos && host.front() != '[')
    return "[" + host + "]";
  return host;
}

long defaultPort(bool secure) { return secure ? 443 : 80; }

std::string buildUrl(bool secure, const std::string &host, long port,
                     std::string_view target) {
  std::string url = secure ? "https://" : "http://";
  url += hostForUrl(host);
  if (port != defaultPort(secure)) {
    url += ':';
    url += std::to_string(port);
  }
  url += target;
  return url;
}

struct UrlDeleter {
  void operator()(CURLU *url) const { curl_url_cleanup(url); }
};

std::optional<std::string> urlPart(CURLU *url, CURLUPart part,
                                   unsigned flags = 0) {
  char *text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || text == nullptr)
    return std::nullopt;
  std::string value(text);
  curl_free(text);
  return value;
}

// WinHTTP's 0 and -1 both become 0, which drive takes as no idle limit.
long timeoutMs(int value) { return value > 0 ? value : 0; }

// Body buffers of the thread's finished transfers, kept for its next ones so
// that a photo costs no allocation of its buffer.
constexpr std::size_t kSpareBuffers = 2;

std::vector<std::vector<std::uint8_t>> &spareBuffers() {
  thread_local std::vector<std::vector<std::uint8_t>> spares;
  return spares;
}

// Takes the first spare that is large enough. Either way the result is empty, with at least
// `bytes` of capacity, so the caller can fill it that far without a reallocation.
std::vector<std::uint8_t> bufferOf(std::size_t bytes) {
  std::vector<std::vector<std::uint8_t>> &spares = spareBuffers();
  for (auto it = spares.begin(); it != spares.end(); ++it) {
    if (it->capacity() >= bytes) {
      std::vector<std::uint8_t> buffer = std::move(*it);
      spares.erase(it);
      return buffer;
    }
  }
  std::vector<std::uint8_t> buffer;
  buffer.reserve(bytes);
  return buffer;
}

void keepSpare(std::vector<std::uint8_t> buffer) {
  std::vector<std::vector<std::uint8_t>> &spares = spareBuffers();
  if (buffer.capacity() == 0)
    return;
  buffer.clear();
  if (spares.size() < kSpareBuffers) {
    spares.push_back(std::move(buffer));
  } else {
    // The smallest goes, so that the spares fit the largest bodies.
    auto smallest = std::min_element(spares.begin(), spares.end(),
                                     [](const auto &a, const auto &b) {
                                       return a.capacity() < b.capacity();
                                     });
    // With spares of 16 KB and 272 KB, a buffer of 100 KB takes the place of the 16 KB one, and a
    // buffer of 10 KB is freed.
    if (smallest->capacity() < buffer.capacity())
      *smallest = std::move(buffer);
  }
}

} // namespace

Transfer::~Transfer() {
  // The transfer stops before its buffer is given away, since curl's callbacks write into data_.
  abortHop();
  keepSpare(std::move(data_));
}

// Sets the error last, so that nothing done while the connection closes can replace it. Afterwards
// receive and read refuse the failed state until a new send.
bool Transfer::fail(DWORD error) {
  abortHop();
  state_ = State::failed;
  SetLastError(error);
  return false;
}

// Clears what belongs to one hop. body_, first_, hops_, the limits and a reader's direct_ buffer
// stay, since they serve the whole chain of redirects.
void Transfer::resetHop() {
  lines_.clear();
  status_ = 0;
  hopHeadersDone_ = false;
  finalHeaders_ = false;
  following_ = false;
  redirectFailed_ = false;
  prerequestDone_ = false;
  hopFinished_ = false;
  hopResult_ = CURLE_OK;
  paused_ = false;
  uploaded_ = 0;
  finalBodyBytes_ = 0;
  data_.clear();
  offset_ = 0;
  lastActivity_ = Clock::now();
}

void Transfer::abortHop() {
  // Removing an unfinished transfer closes its connection; the carrier is
  // not pooled since its state is unknown.
  carrier_.reset();
  // curl keeps a pointer to the header list, not a copy, so the list goes after the handle that
  // uses it.
  headerList_.reset();
}

// HEAD, 204 and 304 responses may declare a length without carrying a body, so they count as
// matching. So does a response without a length.
bool Transfer::bodyAsDeclared() const {
  if (!finalHeaders_ || following_ || equalsNoCase(hop_.verb, "HEAD") ||
      status_ == 204 || status_ == 304)
    return true;
  const auto length = headerValue(lines_, "Content-Length");
  return !length || std::strtoull(std::string(*length).c_str(), nullptr, 10) ==
                        finalBodyBytes_;
}

// True when an HTTPS body had neither a length nor chunked coding and its connection ended without
// a close_notify on record. With a length or chunks a cut shows by itself, and curl reports it.
bool Transfer::endedUncleanly(CURLcode result) const {
  if (result != CURLE_OK || !hop_.secure || !finalHeaders_ || following_ ||
      equalsNoCase(hop_.verb, "HEAD") || status_ == 204 || status_ == 304 ||
      headerValue(lines_, "Content-Length"))
    return false;
  const auto coding = headerValue(lines_, "Transfer-Encoding");
  if (coding && equalsNoCase(trimBlanks(*coding), "chunked"))
    return false;
  // The body was framed by the close alone: whole only when the server said
  // so; without a way to know, it cannot count.
  return !tlsEndsWatched() || !closeNotifyReceived();
}

// Settles the hop's result and its connection. carrier_ is empty afterwards, so code that follows
// must look at hopFinished_ before it touches the carrier.
void Transfer::finishHop(CURLcode result) {
  hopFinished_ = true;
  hopResult_ = endedUncleanly(result) ? CURLE_PARTIAL_FILE : result;
  // A connection whose last body did not match its length is never used
  // again: what is left on it would be read as the next response.
  if (hopResult_ == CURLE_OK && bodyAsDeclared()) {
    returnCarrier(std::move(carrier_));
  } else {
    carrier_.reset();
  }
  headerList_.reset();
}

bool Transfer::sameOriginAsFirst() const {
  return hop_.secure == first_.secure && hop_.port == first_.port &&
         equalsNoCase(hop_.host, first_.host);
}

bool Transfer::send(std::vector<std::uint8_t> body) {
  abortHop();
  resetHop();
  state_ = State::sending;
  // The transfer owns the body until the next send, because curl reads it in place and a 307 or
  // 308 sends it again.
  body_ = std::move(body);
  const Connection &connection = *request_.connection;
  const Session &session = *connection.session;
  {
    std::lock_guard lock(session.mutex);
    // The limits are copied under the session's lock, so a change made later does not reach a
    // transfer under way. A request's own value wins.
    timeouts_ = request_.timeouts ? *request_.timeouts : session.timeouts;
    maxRedirects_ =
        request_.maxRedirects ? *request_.maxRedirects : session.maxRedirects;
  }
  first_.secure = request_.secure;
  first_.host = connection.host;
  first_.port = connection.port != INTERNET_DEFAULT_PORT
                    ? connection.port
                    : defaultPort(request_.secure);
  first_.url =
      buildUrl(first_.secure, first_.host, first_.port, request_.target);
  first_.verb = request_.verb;
  first_.withBody = true;
  hop_ = first_;
  hops_ = 0;
  if (!startHop())
    return false;
  // Sent once the connection stands and the body has gone out.
  if (!drive([&] {
        // The server may answer before the body is fully sent, so final headers also end the wait.
        // An empty body counts as sent once the connection stands, since 0 >= 0.
        return finalHeaders_ ||
               (prerequestDone_ &&
                uploaded_ >= static_cast<curl_off_t>(body_.size()));
      }))
    return false;
  state_ = State::sent;
  return true;
}

bool Transfer::receive() {
  if (state_ == State::received)
    return true;
  if (state_ != State::sent) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return false;
  }
  if (!drive([&] { return finalHeaders_; }))
    return false;
  state_ = State::received;
  return true;
}

bool Transfer::queryAvailable(DWORD &available) {
  if (state_ != State::received) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return false;
  }
  if (!drive([&] { return unread() > 0 || finalEnded(); }))
    return false;
  // Bytes that arrived before a failure are still handed out; the error comes once the buffer is
  // empty. Success with 0 available means the end.
  if (unread() == 0 && hopResult_ != CURLE_OK)
    return fail(errorOf(hopResult_));
  available = static_cast<DWORD>(std::min<std::size_t>(unread(), 0xFFFFFFFF));
  return true;
}

bool Transfer::read(std::uint8_t *buffer, DWORD size, DWORD &read) {
  read = 0;
  if (state_ != State::received) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    return false;
  }
  if (size == 0)
    return true;
  if (unread() == 0) {
    // While drive runs, onBody may copy straight into the caller's buffer. The pointer is cleared
    // right after, before a return, because the buffer is the caller's and a later callback must
    // not write to it.
    direct_ = buffer;
    directSize_ = size;
    directFilled_ = 0;
    const bool driven = drive(
        [&] { return directFilled_ > 0 || unread() > 0 || finalEnded(); });
    const std::size_t filled = directFilled_;
    direct_ = nullptr;
    directSize_ = directFilled_ = 0;
    if (!driven)
      return false;
    if (filled > 0) {
      read = static_cast<DWORD>(filled);
      return true;
    }
  } else if (!drive([&] { return unread() > 0 || finalEnded(); })) {
    return false;
  }
  if (unread() == 0) {
    if (hopResult_ != CURLE_OK)
      return fail(errorOf(hopResult_));
    return true;
  }
  const std::size_t count = std::min<std::size_t>(size, unread());
  std::memcpy(buffer, data_.data() + offset_, count);
  offset_ += count;
  if (offset_ == data_.size()) {
    data_.clear();
    offset_ = 0;
  }
  read = static_cast<DWORD>(count);
  return true;
}

// Returns true when `ready` holds or the final response has ended, and false after a failure, with
// the error set. The order of the checks matters: a failed redirect has no final headers to wait
// for, and a finished hop has no carrier to turn.
template <class Ready> bool Transfer::drive(const Ready &ready) {
  for (;;) {
    if (redirectFailed_)
      return fail(ERROR_WINHTTP_REDIRECT_FAILED);
    if (ready())
      return true;
    if (hopFinished_) {
      if (following_) {
        ++hops_;
        hop_ = next_;
        resetHop();
        if (!startHop())
          return false;
        continue;
      }
      // A hop that ends without final headers counts as an invalid response even if curl reports
      // no error.
      if (!finalHeaders_)
        return fail(hopResult_ != CURLE_OK
                        ? errorOf(hopResult_)
                        : ERROR_WINHTTP_INVALID_SERVER_RESPONSE);
      return true;
    }
    if (paused_ && unread() == 0) {
      // Cleared before the call, because curl_easy_pause can deliver the held data at once, and
      // onBody may then set paused_ again.
      paused_ = false;
      lastActivity_ = Clock::now();
      curl_easy_pause(carrier_->easy(), CURLPAUSE_CONT);
    }
    int running = 0;
    const CURLMcode performed = curl_multi_perform(carrier_->multi(), &running);
    if (platform::stopRequested()) {
      // interruptionPoint may unwind the thread, so the hop is closed and the state set before it
      // is called.
      abortHop();
      state_ = State::failed;
      platform::interruptionPoint();
      SetLastError(ERROR_WINHTTP_OPERATION_CANCELLED);
      return false;
    }
    if (performed != CURLM_OK)
      return fail(ERROR_WINHTTP_INTERNAL_ERROR);
    int queued = 0;
    while (CURLMsg *message =
               curl_multi_info_read(carrier_->multi(), &queued)) {
      if (message->msg == CURLMSG_DONE) {
        finishHop(message->data.result);
        // finishHop has emptied carrier_, so asking it for another message would go through a null
        // pointer.
        break;
      }
    }
    if (hopFinished_ || redirectFailed_ || ready())
      continue;

    // Idle limits: curl bounds the connect; the layer bounds waiting for
    // the peer while sending and receiving.
    long waitMs = kPollSliceMs;
    // Before the connection stands curl's own limit applies, and while paused the peer is not the
    // one that is waited for.
    if (prerequestDone_ && !paused_) {
      const bool uploading = uploaded_ < static_cast<curl_off_t>(body_.size());
      const long limit =
          timeoutMs(uploading ? timeouts_.send : timeouts_.receive);
      if (limit > 0) {
        const long idle = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() -
                                                                  lastActivity_)
                .count());
        if (idle >= limit)
          return fail(ERROR_WINHTTP_TIMEOUT);
        // With a limit of 300 ms and 250 ms idle, the wait shrinks from 100 to 50 ms, so the limit
        // is noticed on time.
        waitMs = std::min(waitMs, limit - idle);
      }
    }
    curl_multi_poll(carrier_->multi(), nullptr, 0, static_cast<int>(waitMs),
                    nullptr);
  }
}

bool Transfer::startHop() {
  const Session &session = *request_.connection->session;
  ProxyConfig proxyConfig;
  {
    std::lock_guard lock(session.mutex);
    proxyConfig = request_.proxy ? *request_.proxy : session.proxy;
  }
  const std::string proxy = proxyFor(proxyConfig, hop_.secure, hop_.host);
  const std::string origin = std::string(hop_.secure ? "https://" : "http://") +
                             hop_.host + ":" + std::to_string(hop_.port) + " " +
                             proxy;
  carrier_ = takeCarrier(origin);
  if (!carrier_)
    return fail(ERROR_NOT_ENOUGH_MEMORY);
  carrier_->origin = origin;
  CURL *easy = carrier_->freshEasy();
  if (easy == nullptr)
    return fail(ERROR_NOT_ENOUGH_MEMORY);

  curl_easy_setopt(easy, CURLOPT_SHARE, sharedCaches());
  curl_easy_setopt(easy, CURLOPT_URL, hop_.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Keeps dot segments such as "/a/../b" as the caller wrote them; curl would otherwise shorten
  // the path to "/b".
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                   request_.http10 ? CURL_HTTP_VERSION_1_0
                                   : CURL_HTTP_VERSION_1_1);
  // drive follows redirects itself, hop by hop, so that the layer's limits, method rules and
  // cookies apply to each.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  // The body stays as sent, so the bytes counted in onBody can be compared with Content-Length.
  curl_easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  // A proxy's answer to CONNECT would otherwise reach onHeader and pass for the response.
  curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(kCurlChunk));
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
  curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
  curl_easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Transfer::onPrerequest);
  curl_easy_setopt(easy, CURLOPT_PREREQDATA, this);

  // curl has one limit for resolving and connecting together: 2000 ms to connect and 500 ms to
  // resolve give 2500.
  const long connectMs =
      timeoutMs(timeouts_.connect) > 0
          ? timeoutMs(timeouts_.connect) + timeoutMs(timeouts_.resolve)
          : 0;
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, connectMs);

  // Certificates are always checked; SSL_CERT_FILE replaces the system
  // store, as OpenSSL does.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  useSharedTrust(easy);

  // An empty proxy also keeps curl from the *_proxy environment variables.
  curl_easy_setopt(easy, CURLOPT_PROXY, proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "");
  if (!proxy.empty() && request_.proxyUser) {
    curl_easy_setopt(easy, CURLOPT_PROXYAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, request_.proxyUser->c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD,
                     request_.proxyPassword ? request_.proxyPassword->c_str()
                                            : "");
  }
  // Server credentials never travel to another origin than the first.
  if (request_.serverUser && sameOriginAsFirst()) {
    curl_easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(easy, CURLOPT_USERNAME, request_.serverUser->c_str());
    curl_easy_setopt(easy, CURLOPT_PASSWORD,
                     request_.serverPassword ? request_.serverPassword->c_str()
                                             : "");
  }
  if ((request_.disabledFeatures & WINHTTP_DISABLE_KEEP_ALIVE) != 0)
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  if (session.agent)
    curl_easy_setopt(easy, CURLOPT_USERAGENT, session.agent->c_str());

  const bool withBody = hop_.withBody && !body_.empty();
  if (equalsNoCase(hop_.verb, "HEAD")) {
    curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  } else if (withBody || (hop_.withBody && (equalsNoCase(hop_.verb, "POST") ||
                                            equalsNoCase(hop_.verb, "PUT")))) {
    // A POST or PUT without a body still goes out with a length of 0. curl reads the body from
    // body_ in place, which must not change during the hop.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(withBody ? body_.size() : 0));
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                     withBody ? reinterpret_cast<const char *>(body_.data())
                              : "");
    if (hop_.verb != "POST")
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop_.verb.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    if (hop_.verb != "GET")
      curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop_.verb.c_str());
  }

  // Only the caller's headers go out: curl's own Accept, Expect and form
  // Content-Type are switched off unless the caller set them.
  curl_slist *list = nullptr;
  const auto append = [&list](const std::string &line) {
    if (curl_slist *grown = curl_slist_append(list, line.c_str()))
      list = grown;
  };
  const HeaderList &headers = request_.headers;
  for (const HeaderList::Field &field : headers.fields()) {
    // After a redirect turned the request into a GET, the caller's length would announce a body
    // that does not come.
    if (!withBody && equalsNoCase(field.name, "Content-Length"))
      continue;
    // In curl's list "Name;" sends the header with an empty value, whereas "Name:" would remove
    // it.
    append(field.value.empty() ? field.name + ";"
                               : field.name + ": " + field.value);
  }
  if (!headers.has("Accept"))
    append("Accept:");
  if (!headers.has("Expect"))
    append("Expect:");
  if (!headers.has("Content-Type"))
    append("Content-Type:");
  if ((request_.disabledFeatures & WINHTTP_DISABLE_COOKIES) == 0 &&
      !headers.has("Cookie")) {
    const std::string cookies = session.cookies.cookieHeader(hop_.url);
    if (!cookies.empty())
      append("Cookie: " + cookies);
  }
  headerList_.reset(list);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  lastActivity_ = Clock::now();
  if (!carrier_->attach())
    return fail(ERROR_WINHTTP_INTERNAL_ERROR);
  return true;
}

void Transfer::onHopHeaders() {
  Session &session = *request_.connection->session;
  if ((request_.disabledFeatures & WINHTTP_DISABLE_COOKIES) == 0) {
    // Goes through the lines itself, as a response can carry several Set-Cookie lines and
    // headerValue stops at the first. This comes before the redirect is planned, so the next hop
    // can send them.
    for (std::size_t i = 1; i < lines_.size(); ++i) {
      const std::string_view line = lines_[i];
      const std::size_t colon = line.find(':');
      if (colon != std::string_view::npos &&
          equalsNoCase(trimBlanks(line.substr(0, colon)), "Set-Cookie"))
        session.cookies.setCookie(hop_.url, trimBlanks(line.substr(colon + 1)));
    }
  }
  const bool redirect = status_ == 301 || status_ == 302 || status_ == 303 ||
                        status_ == 307 || status_ == 308;
  if (redirect &&
      (request_.disabledFeatures & WINHTTP_DISABLE_REDIRECTS) == 0) {
    if (const auto location = headerValue(lines_, "Location");
        location && !location->empty() && planRedirect(*location))
      return;
  }
  // A redirect that planRedirect turns down ends up here too, as the final response.
  finalHeaders_ = true;
  if (hop_.secure && carrier_)
    awaitCloseNotify(carrier_->easy());
}

// True means that the response is not the final one, either because next_ is ready or because the
// limit is reached. False leaves the response to the caller.
bool Transfer::planRedirect(std::string_view location) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url ||
      curl_url_set(url.get(), CURLUPART_URL, hop_.url.c_str(), 0) !=
          CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, escapeTarget(location).c_str(),
                   0) != CURLUE_OK)
    return false;
  const auto scheme = urlPart(url.get(), CURLUPART_SCHEME);
  const auto host = urlPart(url.get(), CURLUPART_HOST);
  // With this flag a URL without a port yields its scheme's, such as "443".
  const auto port = urlPart(url.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  const auto full = urlPart(url.get(), CURLUPART_URL);
  if (!scheme || !host || !port || !full)
    return false;
  const bool secure = equalsNoCase(*scheme, "https");
  if (!secure && !equalsNoCase(*scheme, "http"))
    return false;
  // WinHTTP's default policy: never from HTTPS down to HTTP; the redirect
  // response is then the answer.
  if (hop_.secure && !secure)
    return false;
  // With a limit of 2, hops_ is 0 and 1 for the first two redirects, and the third fails.
  if (hops_ >= maxRedirects_) {
    redirectFailed_ = true;
    return true;
  }
  next_.url = *full;
  next_.secure = secure;
  next_.host = *host;
  if (next_.host.size() > 2 && next_.host.front() == '[')
    next_.host = next_.host.substr(1, next_.host.size() - 2);
  next_.port = std::strtol(port->c_str(), nullptr, 10);
  // After 302 a PUT stays a PUT with its body while a POST becomes a GET. After 303 a HEAD keeps
  // its verb but not the body, and other verbs become GET.
  const bool keepsMethod = status_ == 307 || status_ == 308 ||
                           (status_ != 303 && !equalsNoCase(hop_.verb, "POST"));
  if (keepsMethod || equalsNoCase(hop_.verb, "HEAD")) {
    next_.verb = hop_.verb;
    next_.withBody = hop_.withBody && keepsMethod;
  } else {
    next_.verb = "GET";
    next_.withBody = false;
  }
  following_ = true;
  return true;
}

std::size_t Transfer::stagingBytes() const {
  // The whole body when it fits under the limit, so that the buffer never
  // grows; else the most it can hold.
  std::size_t bytes = kCurlChunk;
  if (const auto length = headerValue(lines_, "Content-Length")) {
    const unsigned long long declared =
        std::strtoull(std::string(*length).c_str(), nullptr, 10);
    // 20000 declared bytes give a buffer of 20000, and 6000000 give the cap of 278528. The 1
    // avoids a capacity of 0.
    bytes = std::max<unsigned long long>(declared, 1);
  }
  return std::min(bytes, kBufferLimit + kCurlChunk);
}

// curl passes one header line at a time, not zero-terminated. A return value other than the length
// would abort the transfer.
std::size_t Transfer::onHeader(char *data, std::size_t size, std::size_t count,
                               void *self) {
  auto &t = *static_cast<Transfer *>(self);
  const std::size_t length = size * count;
  t.lastActivity_ = Clock::now();
  if (t.hopHeadersDone_)
    return length; // trailers
  std::string_view line(data, length);
  if (line.ends_with("\n"))
    line.remove_suffix(1);
  if (line.ends_with("\r"))
    line.remove_suffix(1);
  if (line.empty()) {
    // After a 100 the real response is still to come, so the next status line must find lines_
    // empty.
    if (t.status_ >= 100 && t.status_ < 200) {
      t.lines_.clear(); // an interim response
      t.status_ = 0;
      return length;
    }
    t.hopHeadersDone_ = true;
    t.onHopHeaders();
    return length;
  }
  if (t.lines_.empty() && line.starts_with("HTTP/")) {
    const std::size_t space = line.find(' ');
    t.status_ = space == std::string_view::npos
                    ? 0
                    : std::atoi(std::string(line.substr(space + 1, 3)).c_str());
  }
  t.lines_.emplace_back(line);
  return length;
}

std::size_t Transfer::onBody(char *data, std::size_t size, std::size_t count,
                             void *self) {
  auto &t = *static_cast<Transfer *>(self);
  std::size_t length = size * count;
  t.lastActivity_ = Clock::now();
  if (!t.finalHeaders_ || t.following_)
    return length; // a redirect's body, dropped
  // The pause comes before the bytes are counted, because curl delivers the same piece again on
  // resuming. An empty buffer takes a piece without pausing, so a resumed transfer moves on. With
  // 250000 unread, 16384 more exceed 262144 and pause.
  if (t.unread() > 0 && t.unread() + length > kBufferLimit) {
    t.paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  t.finalBodyBytes_ += length;
  // Into the waiting reader's buffer while nothing is queued before it.
  if (t.direct_ != nullptr && t.unread() == 0) {
    // Of 16384 bytes for a reader that asked for 4096, 4096 go direct and 12288 are staged. Later
    // pieces then queue behind them, since unread() is no longer 0.
    const std::size_t taken = std::min(length, t.directSize_ - t.directFilled_);
    std::memcpy(t.direct_ + t.directFilled_, data, taken);
    t.directFilled_ += taken;
    data += taken;
    length -= taken;
    if (length == 0)
      return size * count;
  }
  if (t.data_.capacity() == 0)
    t.data_ = bufferOf(t.stagingBytes());
  // Read bytes are dropped from the front only when the tail has no room,
  // so that each byte is moved once, not once per chunk.
  if (t.offset_ > 0 && t.data_.size() + length > t.data_.capacity()) {
    t.data_.erase(t.data_.begin(),
                  t.data_.begin() + static_cast<std::ptrdiff_t>(t.offset_));
    t.offset_ = 0;
  }
  t.data_.insert(t.data_.end(), data, data + length);
  // `length` may have shrunk above, and curl takes a smaller result as a write error.
  return size * count;
}

int Transfer::onProgress(void *self, curl_off_t, curl_off_t, curl_off_t,
                         curl_off_t uploaded) {
  auto &t = *static_cast<Transfer *>(self);
  // curl also calls this while nothing moves, so just growth of the count renews the activity
  // time.
  if (uploaded > t.uploaded_) {
    t.uploaded_ = uploaded;
    t.lastActivity_ = Clock::now();
  }
  // A stopped thread aborts the transfer here and unwinds once curl has
  // returned.
  return platform::stopRequested() ? 1 : 0;
}

// curl calls this when the connection, TLS included, is ready and the request is about to go out.
// From here on drive applies its idle limits.
int Transfer::onPrerequest(void *self, char *, char *, int, int) {
  auto &t = *static_cast<Transfer *>(self);
  t.prerequestDone_ = true;
  t.lastActivity_ = Clock::now();
  return CURL_PREREQFUNC_OK;
}

} // namespace platform::winhttp
