// Raw reply bytes from a loopback server through the WinHTTP layer and
// HttpRequest, read the way the service reads them: status, headers, cookies,
// the redirect target and the body. Traps when the body changes between two
// reads or holds more bytes than the server sent, and, with the layer's own
// cookie store on, when a cookie that one site set is sent to another.
//
// Input: one byte of switches, then one or two replies apart by "|NEXT|",
// written verbatim but for "@SELF@" and "@OTHER@", which become the
// server's "127.0.0.1:port" and "localhost:port": two sites on the one
// server, so that a Location can lead to either. A second reply makes a
// second request, on the first's connection when the first reply left it
// open and curl could tell where it ended. The server closes the connection
// after the last reply.
//   bit 0  the first reply closes its connection
//   bit 1  HEAD instead of GET for the first request
//   bit 2  the second request on the first's object (else a new one)
//   bit 3  redirects not followed
//   bit 4  cookie mode 1: the object's own cookie text and redirects
//   bit 5  the layer's own cookie store: no cookie text of the caller, cookie
//          mode 0 whatever bit 4 says, and the second request to the other
//          site
#include <algorithm>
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

std::string self() { return "127.0.0.1:" + std::to_string(server().port()); }
std::string other() { return "localhost:" + std::to_string(server().port()); }

std::string withSites(std::string_view bytes) {
  std::string out(bytes);
  for (const auto &[token, site] :
       {std::pair<std::string_view, std::string>{"@SELF@", self()},
        {"@OTHER@", other()}}) {
    for (std::size_t at = out.find(token); at != std::string::npos;
         at = out.find(token, at + site.size()))
      out.replace(at, token.size(), site);
  }
  return out;
}

struct Switches {
  std::uint8_t bits = 0;
  bool ownStore() const { return (bits & 32) != 0; }
};

void configure(HttpRequest &request, Switches switches) {
  // Short limits: a reply that never ends costs one receive time-out.
  request.setTimeouts(
      {.resolve = 500, .connect = 500, .send = 500, .receive = 25});
  if ((switches.bits & 8) != 0)
    request.setFollowRedirects(0);
  if ((switches.bits & 16) != 0 && !switches.ownStore())
    request.setCookieMode(1);
}

void exchange(HttpRequest &request, std::string_view method,
              std::string_view site, Switches switches, std::size_t bytesSent) {
  if (!request.open(method, "http://" + std::string(site) + "/photo.jpg"))
    return;
  if (!switches.ownStore())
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

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The values of header `name` (lower case) in a request head.
std::vector<std::string_view> headerValues(std::string_view head,
                                           std::string_view name) {
  std::vector<std::string_view> values;
  for (std::size_t start = 0; start < head.size();) {
    const std::size_t end = std::min(head.find("\r\n", start), head.size());
    const std::string_view line = head.substr(start, end - start);
    start = end + 2;
    const std::size_t colon = line.find(':');
    if (colon != name.size() ||
        !std::equal(name.begin(), name.end(), line.begin(),
                    [](char a, char b) { return a == lower(b); }))
      continue;
    std::string_view value = line.substr(colon + 1);
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    values.push_back(value);
  }
  return values;
}

std::string hostOf(std::string_view head) {
  const auto hosts = headerValues(head, "host");
  if (hosts.empty())
    return {};
  std::string host(hosts.front().substr(0, hosts.front().rfind(':')));
  std::transform(host.begin(), host.end(), host.begin(), lower);
  return host;
}

// Every pair a request carried in its Cookie header came from a reply that
// a request to the same host was answered with, earlier: the pair's pieces
// (split at blanks, ";" and "=") all stand in that reply. The replies are
// the server's, so each piece of a cookie that a site set is in one of its
// own replies, however the layer read the header.
void checkNoCookieCrossedSites(const std::vector<RawServer::Reply> &replies) {
  const std::vector<std::string> heads = server().requestHeads();
  for (std::size_t i = 0; i < heads.size(); ++i) {
    const std::string host = hostOf(heads[i]);
    for (const std::string_view cookies : headerValues(heads[i], "cookie")) {
      for (std::size_t start = 0; start < cookies.size();) {
        const std::size_t end =
            std::min(cookies.find_first_of(" \t;=", start), cookies.size());
        const std::string_view piece = cookies.substr(start, end - start);
        start = end + 1;
        if (piece.empty())
          continue;
        bool fromThisHost = false;
        for (std::size_t j = 0; j < i && j < replies.size(); ++j)
          fromThisHost = fromThisHost ||
                         (hostOf(heads[j]) == host &&
                          replies[j].bytes.find(piece) != std::string::npos);
        check(fromThisHost);
      }
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size == 0)
    return 0;
  const Switches switches{data[0]};
  const std::string_view rest(reinterpret_cast<const char *>(data + 1),
                              size - 1);
  const std::size_t split = rest.find(kSeparator);
  std::vector<RawServer::Reply> replies;
  if (split == std::string_view::npos) {
    replies.push_back({withSites(rest), true});
  } else {
    replies.push_back(
        {withSites(rest.substr(0, split)), (switches.bits & 1) != 0});
    replies.push_back(
        {withSites(rest.substr(split + kSeparator.size())), true});
  }
  std::size_t bytesSent = 0;
  for (const RawServer::Reply &reply : replies)
    bytesSent += reply.bytes.size();
  server().script(replies);

  HttpRequest first;
  configure(first, switches);
  exchange(first, (switches.bits & 2) != 0 ? "HEAD" : "GET", self(), switches,
           bytesSent);
  if (replies.size() > 1) {
    const std::string secondSite = switches.ownStore() ? other() : self();
    if ((switches.bits & 4) != 0) {
      exchange(first, "GET", secondSite, switches, bytesSent);
    } else {
      HttpRequest second;
      configure(second, switches);
      exchange(second, "GET", secondSite, switches, bytesSent);
    }
  }
  if (switches.ownStore())
    checkNoCookieCrossedSites(replies);
  return 0;
}
