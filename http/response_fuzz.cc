// Raw reply bytes from a loopback server through the WinHTTP layer and
// HttpRequest, read the way the service reads them: status, headers, cookies,
// the redirect target and the body. Traps when the body changes between two
// reads or holds more bytes than the server sent.
//
// Input: one byte of switches, then one or two replies apart by "|NEXT|",
// written verbatim. A second reply makes a second request, on the first's
// connection when the first reply left it open and curl could tell where it
// ended. The server closes the connection after the last reply.
//   bit 0  the first reply closes its connection
//   bit 1  HEAD instead of GET for the first request
//   bit 2  the second request on the first's object (else a new one)
//   bit 3  redirects not followed
//   bit 4  cookie mode 1: the object's own cookie text and redirects
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "http/http_request.h"
#include "testing/raw_server.h"

namespace {

using fotoloom::HttpRequest;
using fotoloom::testing::RawServer;

constexpr std::string_view kSeparator = "|NEXT|";

void check(bool condition) {
  if (!condition)
    __builtin_trap();
}

RawServer &server() {
  static RawServer instance;
  return instance;
}

void configure(HttpRequest &request, std::uint8_t switches) {
  // Short limits: a reply that never ends costs one receive time-out.
  request.setTimeouts(
      {.resolve = 500, .connect = 500, .send = 500, .receive = 25});
  if ((switches & 8) != 0)
    request.setFollowRedirects(0);
  if ((switches & 16) != 0)
    request.setCookieMode(1);
}

void exchange(HttpRequest &request, std::string_view method,
              std::size_t bytesSent) {
  if (!request.open(method, server().url("/photo.jpg")))
    return;
  request.setCookie("SUB=abc; SUBP=def");
  request.send();
  request.statusCode();
  request.statusText();
  request.responseHeader("Content-Type");
  request.responseCookies();
  request.responseCookie("SUB");
  request.redirectLocation(true);
  const std::vector<std::uint8_t> body = request.responseBytes();
  check(body.size() <= bytesSent);
  check(request.responseBytes() == body);
  request.responseText();
  request.responseTextFromUtf8();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size == 0)
    return 0;
  const std::uint8_t switches = data[0];
  const std::string_view rest(reinterpret_cast<const char *>(data + 1),
                              size - 1);
  const std::size_t split = rest.find(kSeparator);
  std::vector<RawServer::Reply> replies;
  if (split == std::string_view::npos) {
    replies.push_back({std::string(rest), true});
  } else {
    replies.push_back(
        {std::string(rest.substr(0, split)), (switches & 1) != 0});
    replies.push_back(
        {std::string(rest.substr(split + kSeparator.size())), true});
  }
  const std::size_t bytesSent = rest.size();
  server().script(replies);

  HttpRequest first;
  configure(first, switches);
  exchange(first, (switches & 2) != 0 ? "HEAD" : "GET", bytesSent);
  if (replies.size() < 2)
    return 0;
  if ((switches & 4) != 0) {
    exchange(first, "GET", bytesSent);
  } else {
    HttpRequest second;
    configure(second, switches);
    exchange(second, "GET", bytesSent);
  }
  return 0;
}
