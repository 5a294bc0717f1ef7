// CookieJar: cookies keyed by URL, with host, path and secure matching, for
// the WinHTTP layer's session cookies and the WinINet cookie store.
//
// Follows the cookie rules browsers use (RFC 6265): host-only cookies match
// their host exactly, Domain cookies the domain and its subdomains, Path the
// path and everything below it, Secure cookies only https; Expires and
// Max-Age end a cookie, and a cookie set already expired removes its
// namesake. Either lasts at most 400 days: a later date (also one beyond
// what the clock can hold) is a cookie of 400 days, never one already ended.
// A Domain attribute must be the host itself or a parent domain that still
// holds a dot and is no public suffix (libpsl's built-in list, "*" rule
// included: `Domain=.com.cn` is refused; a host that is a suffix itself
// keeps its cookie host-only); an IP address host takes no Domain but
// itself. A Secure cookie set over http is refused, and so is any cookie
// from http that would replace or end a Secure one of its name. Cookies
// holding control characters are refused.
//
// Linux only: on Windows, WinHTTP and WinINet keep their own store and make
// these checks themselves (their public-suffix list comes with the system).
//
// Names and values are bytes, kept and returned as given; the URL's host is
// compared without regard to ASCII case.
//
// Threads: every member may be called from any thread at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The parts of an http or https URL that cookies are matched against.
struct CookieUrl {
  bool secure = false;
  std::string host; // lower case, without port and brackets
  std::string path; // "/" when the URL has none; without query or fragment
};

// Splits an absolute http or https URL; empty for anything else.
std::optional<CookieUrl> parseCookieUrl(std::string_view url);

class CookieJar {
public:
  using Clock = std::chrono::system_clock;

  // Stores the cookie of a Set-Cookie value ("name=value; Path=/; ...")
  // received from `url`. False when the cookie is refused (malformed, a
  // foreign domain or a public suffix, Secure from http, control
  // characters) or the URL is not http(s).
  bool setCookie(std::string_view url, std::string_view setCookieValue);

  // The "name=value" pairs that a request to `url` carries, "; " apart, most
  // specific path first; only the cookie called `name` when one is given.
  // Empty when none matches.
  std::string cookieHeader(std::string_view url,
                           std::string_view name = {}) const;

  // Number of live cookies, for tests and diagnostics.
  std::size_t size() const;

private:
  struct Cookie {
    std::string name;
    std::string value;
    std::string domain; // lower case, no leading dot
    std::string path;
    bool hostOnly = true;
    bool secure = false;
    std::optional<Clock::time_point> expires; // none: ends with the process
    std::uint64_t order = 0;                  // creation order
  };

  void dropExpired(Clock::time_point now) const;

  mutable std::mutex mutex_;
  // Guarded by mutex_; mutable so that lookups can drop expired cookies.
  mutable std::vector<Cookie> cookies_;
  std::uint64_t nextOrder_ = 1;
};

} // namespace platform
