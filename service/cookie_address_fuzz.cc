// Arbitrary addresses against the rule for the session cookies, with the
// request itself as the oracle: whenever mayCarryCookies approves an
// address, HttpRequest::open must send it over HTTPS to the main site, a
// name below it or the album host, as open connects (after the code-page
// conversion and WinHTTP's cracking), whatever the bytes say. The first
// byte picks the hosts the program is pointed at; the rest is the address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/http_request.h"
#include "service/service_hosts.h"

namespace {

void check(bool condition) {
  if (!condition)
    __builtin_trap();
}

struct Hosts {
  const char *mainSite; // as FOTOLOOM_MAIN_SITE
  const char *album;    // as FOTOLOOM_ALBUM_HOST
  std::string_view mainHost;
  int mainPort;
  bool mainIsAddress; // no names below an IP address
  std::string_view albumHost;
  int albumPort;
};

constexpr Hosts kHosts[] = {
    {"weibo.com", "photo.weibo.com", "weibo.com", 443, false, "photo.weibo.com",
     443},
    {"main.test:4433", "127.0.0.1:4434", "main.test", 4433, false, "127.0.0.1",
     4434},
    {"127.0.0.1:4433", "album.test:4433", "127.0.0.1", 4433, true, "album.test",
     4433},
};

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Labels of letters, digits and dashes, none empty, joined by dots.
bool isPlainName(std::string_view host) {
  if (host.empty() || host.front() == '.' || host.back() == '.' ||
      host.find("..") != std::string_view::npos)
    return false;
  for (const char c : host)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
          c == '.'))
      return false;
  return true;
}

bool allowed(const Hosts &hosts, const std::string &host, int port) {
  if (!isPlainName(host))
    return false;
  if (host == hosts.albumHost && port == hosts.albumPort)
    return true;
  if (port != hosts.mainPort)
    return false;
  return host == hosts.mainHost ||
         (!hosts.mainIsAddress &&
          host.ends_with("." + std::string(hosts.mainHost)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size == 0 || size > 4096)
    return 0;
  const Hosts &hosts = kHosts[data[0] % std::size(kHosts)];
  setenv("FOTOLOOM_MAIN_SITE", hosts.mainSite, 1);
  setenv("FOTOLOOM_ALBUM_HOST", hosts.album, 1);
  const std::string address(reinterpret_cast<const char *>(data + 1), size - 1);
  if (!fotoloom::mayCarryCookies(address))
    return 0;
  fotoloom::HttpRequest request;
  check(request.open("GET", address));
  const fotoloom::HttpRequestFields &f = request.fields();
  check(f.scheme == INTERNET_SCHEME_HTTPS);
  check(allowed(hosts, lowerAscii(f.host), f.port));
  return 0;
}
