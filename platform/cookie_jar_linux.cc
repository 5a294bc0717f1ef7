/*
 * Keeps cookies in one vector behind a mutex and answers which of them a URL gets. setCookie
 * splits the URL, parses the name, value and attributes into a local Cookie, and takes the lock
 * only to compare it with the stored ones and then erase, replace or append. cookieHeader and size
 * take the same lock and drop expired cookies first. The helpers for host, path and domain
 * matching serve both storing and lookup, and they expect hosts already in lower case, as
 * parseCookieUrl leaves them.
 */
#include "platform/cookie_jar.h"

#include <curl/curl.h>
#include <libpsl.h>

#include <algorithm>
#include <charconv>

namespace platform {
namespace {

// When the jar is full, setCookie drops expired cookies and then, if need be, the oldest one.
constexpr std::size_t kMaxCookies = 3000;
// Compared with the whole Set-Cookie value, attributes included.
constexpr std::size_t kMaxCookieBytes = 4096;
// The longest a cookie lives, however far its Expires or Max-Age (as
// browsers cap it); it also keeps every date within the clock's range.
constexpr long long kMaxLifetimeSeconds = 400LL * 86400;

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    c = lowerAscii(c);
  return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lowerAscii(x) == lowerAscii(y);
         });
}

std::string_view trim(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && blank(text.back()))
    text.remove_suffix(1);
  return text;
}

// The cast matters where char is signed: bytes from 0x80 up would otherwise be negative and count
// as control characters. A tab counts as one.
bool hasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

// A colon can only mean IPv6 here, since parseCookieUrl has removed the port. Otherwise digits and
// dots alone make an address, so a host such as "123" counts as one too.
bool isIpAddress(std::string_view host) {
  if (host.find(':') != std::string_view::npos)
    return true; // IPv6
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= '0' && c <= '9') || c == '.';
  });
}

// The character before the matched tail must be a dot. For "b.a.example" and "a.example" the sizes
// are 11 and 9, and host[1] is the dot; "xa.example" has 'x' there and does not match.
bool domainMatches(std::string_view host, std::string_view domain) {
  if (host == domain)
    return true;
  return host.size() > domain.size() &&
         host.substr(host.size() - domain.size()) == domain &&
         host[host.size() - domain.size() - 1] == '.' && !isIpAddress(host);
}

// The built-in public-suffix list of libpsl, "*" rule included, so that an
// unlisted top level counts as a suffix too. Without a list every domain
// counts as one, and Domain cookies are refused.
bool isPublicSuffix(const std::string &domain) {
  return psl_is_public_suffix(psl_builtin(), domain.c_str()) != 0;
}

// The expiry of an Expires date `when` (seconds since 1970), clamped before
// the conversion so that no date overflows the clock: a far one is a
// long-lived cookie, never one already ended.
CookieJar::Clock::time_point expiryAt(time_t when,
                                      CookieJar::Clock::time_point now) {
  const long long latest =
      static_cast<long long>(CookieJar::Clock::to_time_t(now)) +
      kMaxLifetimeSeconds;
  // A date before 1970 becomes 0, which setCookie then sees as expired; a date in the year 9999
  // becomes now plus 400 days.
  const long long clamped =
      std::clamp(static_cast<long long>(when), 0LL, latest);
  return CookieJar::Clock::from_time_t(static_cast<time_t>(clamped));
}

// REQUIRES: cookiePath is not empty, because of back(). setCookie ensures it: defaultPath gives at
// least "/", and a Path attribute is taken only when it starts with '/'. The cookie path "/x"
// covers "/x" and "/x/y" but not "/xy", where the next character is 'y'. Equal sizes are tested
// first, which keeps the last index in range.
bool pathMatches(std::string_view requestPath, std::string_view cookiePath) {
  if (requestPath.substr(0, cookiePath.size()) != cookiePath)
    return false;
  return requestPath.size() == cookiePath.size() || cookiePath.back() == '/' ||
         requestPath[cookiePath.size()] == '/';
}

// The directory of the request path, the default cookie path.
std::string defaultPath(std::string_view path) {
  // "/x/page" gives "/x", while "/page" gives "/" because its only slash is the first character.
  if (path.empty() || path.front() != '/')
    return "/";
  const std::size_t slash = path.rfind('/');
  return slash == 0 ? "/" : std::string(path.substr(0, slash));
}

} // namespace

std::optional<CookieUrl> parseCookieUrl(std::string_view url) {
  CookieUrl out;
  const std::size_t colon = url.find("://");
  if (colon == std::string_view::npos)
    return std::nullopt;
  const std::string scheme = lowerAscii(url.substr(0, colon));
  if (scheme == "https")
    out.secure = true;
  else if (scheme != "http")
    return std::nullopt;
  std::string_view rest = url.substr(colon + 3);
  const std::size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
  // User information before the last '@' is not part of the host and must go before the port is
  // looked for, since it may hold a colon itself.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
    authority.remove_prefix(at + 1);
  std::string_view host = authority;
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos)
      return std::nullopt;
    // For "[::1]:80" the bracket closes at 4, and three characters from 1 give "::1".
    host = host.substr(1, close - 1);
  } else if (const std::size_t portColon = host.find(':');
             portColon != std::string_view::npos) {
    // The port is dropped, so cookies are shared between all ports of a host.
    host = host.substr(0, portColon);
  }
  if (host.empty())
    return std::nullopt;
  out.host = lowerAscii(host);
  std::string_view path = rest.substr(0, rest.find_first_of("?#"));
  out.path = path.empty() ? "/" : std::string(path);
  return out;
}

bool CookieJar::setCookie(std::string_view url,
                          std::string_view setCookieValue) {
  const std::optional<CookieUrl> origin = parseCookieUrl(url);
  if (!origin || setCookieValue.size() > kMaxCookieBytes ||
      hasControl(setCookieValue))
    return false;

  std::string_view rest = setCookieValue;
  const std::size_t firstSemicolon = rest.find(';');
  const std::string_view pair = rest.substr(0, firstSemicolon);
  rest = firstSemicolon == std::string_view::npos
             ? std::string_view{}
             : rest.substr(firstSemicolon + 1);
  // Only the first '=' separates, so "a=b=c" is the name "a" with the value "b=c".
  const std::size_t equals = pair.find('=');
  if (equals == std::string_view::npos)
    return false;
  Cookie cookie;
  cookie.name = std::string(trim(pair.substr(0, equals)));
  cookie.value = std::string(trim(pair.substr(equals + 1)));
  if (cookie.name.empty())
    return false;
  // These defaults hold unless a Domain or Path attribute replaces them; hostOnly starts out true.
  cookie.domain = origin->host;
  cookie.path = defaultPath(origin->path);

  // Read once, so that both expiry attributes and the expired test below use the same instant.
  const Clock::time_point now = Clock::now();
  std::optional<Clock::time_point> maxAgeExpiry;
  // Each round takes one attribute off the front of rest. Unknown ones are ignored, and a later
  // Path or valid Max-Age replaces an earlier one.
  while (!rest.empty()) {
    const std::size_t semicolon = rest.find(';');
    const std::string_view attribute = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view{}
                                               : rest.substr(semicolon + 1);
    const std::size_t attrEquals = attribute.find('=');
    const std::string_view key = trim(attribute.substr(0, attrEquals));
    const std::string_view value = attrEquals == std::string_view::npos
                                       ? std::string_view{}
                                       : trim(attribute.substr(attrEquals + 1));
    if (equalsNoCase(key, "domain") && !value.empty()) {
      std::string domain = lowerAscii(value);
      if (domain.front() == '.')
        domain.erase(0, 1);
      // A parent domain must still be a domain, not a bare top level.
      if (domain != origin->host &&
          (isIpAddress(origin->host) || !domainMatches(origin->host, domain) ||
           domain.find('.') == std::string::npos))
        return false;
      // A public suffix reaches other owners' sites: only the host that is
      // one itself may name it, and then the cookie stays its own.
      if (!isIpAddress(domain) && isPublicSuffix(domain)) {
        // "localhost" is an example: the list's "*" rule makes it a suffix, but as the host's own
        // name it is accepted and the cookie stays host-only.
        if (domain != origin->host)
          return false;
        cookie.hostOnly = true;
        cookie.domain = std::move(domain);
        continue;
      }
      cookie.hostOnly = false;
      cookie.domain = std::move(domain);
    } else if (equalsNoCase(key, "path")) {
      if (!value.empty() && value.front() == '/')
        cookie.path = std::string(value);
    } else if (equalsNoCase(key, "secure")) {
      cookie.secure = true;
    } else if (equalsNoCase(key, "max-age")) {
      long long seconds = 0;
      const std::string text(value);
      const auto [end, error] =
          std::from_chars(text.data(), text.data() + text.size(), seconds);
      // The whole text must be a number, so "10x" is ignored. A number too large for long long is
      // still read to its end, and its sign then decides between expired and the longest lifetime.
      if (end == text.data() + text.size() &&
          (error == std::errc() || error == std::errc::result_out_of_range)) {
        if (error != std::errc())
          seconds = text.front() == '-' ? 0 : kMaxLifetimeSeconds;
        // The earliest time point is before any now, so zero and negative ages always count as
        // expired. The cap is applied before the addition to keep the sum within the clock's
        // range.
        maxAgeExpiry = seconds <= 0 ? Clock::time_point::min()
                                    : now + std::chrono::seconds(std::min(
                                                seconds, kMaxLifetimeSeconds));
      }
    } else if (equalsNoCase(key, "expires") && !cookie.expires) {
      const std::string text(value);
      const time_t when = curl_getdate(text.c_str(), nullptr);
      if (when != -1)
        cookie.expires = expiryAt(when, now);
    }
  }
  if (maxAgeExpiry)
    cookie.expires = maxAgeExpiry; // Max-Age wins over Expires
  const bool expired = cookie.expires && *cookie.expires <= now;
  // A Secure cookie would be readable and forgeable on the wire.
  if (cookie.secure && !origin->secure)
    return false;

  // Held to the end, so the checks and the change they allow are one step for other threads.
  std::lock_guard lock(mutex_);
  // Nor may plain http replace or end a Secure cookie that its request
  // could not have seen.
  if (!origin->secure &&
      std::any_of(cookies_.begin(), cookies_.end(), [&](const Cookie &c) {
        // Domains are compared both ways: a Secure cookie of "a.example" is protected from
        // "sub.a.example", and one of the subdomain from a Domain cookie of its parent. The path
        // test covers new cookies at or below the Secure one's path.
        return c.secure && c.name == cookie.name &&
               (domainMatches(c.domain, cookie.domain) ||
                domainMatches(cookie.domain, c.domain)) &&
               pathMatches(cookie.path, c.path);
      }))
    return false;
  // Name, domain and path identify a cookie; hostOnly is not part of the key, so a host-only
  // cookie and a Domain cookie for the same host replace each other.
  const auto same =
      std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie &c) {
        return c.name == cookie.name && c.domain == cookie.domain &&
               c.path == cookie.path;
      });
  // An expired cookie is a deletion request and succeeds even if there was nothing to delete.
  if (expired) {
    if (same != cookies_.end())
      cookies_.erase(same);
    return true;
  }
  if (same != cookies_.end()) {
    cookie.order = same->order; // a replaced cookie keeps its age
    *same = std::move(cookie);
    return true;
  }
  cookie.order = nextOrder_++;
  if (cookies_.size() >= kMaxCookies) {
    // This may move elements and invalidate same, which is not used after this point.
    dropExpired(now);
    if (cookies_.size() >= kMaxCookies)
      cookies_.erase(std::min_element(
          cookies_.begin(), cookies_.end(),
          [](const Cookie &a, const Cookie &b) { return a.order < b.order; }));
  }
  cookies_.push_back(std::move(cookie));
  return true;
}

std::string CookieJar::cookieHeader(std::string_view url,
                                    std::string_view name) const {
  const std::optional<CookieUrl> target = parseCookieUrl(url);
  if (!target)
    return {};
  std::lock_guard lock(mutex_);
  dropExpired(Clock::now());
  // The pointers stay valid because the lock is held until the header is built and the vector does
  // not change after dropExpired.
  std::vector<const Cookie *> matches;
  for (const Cookie &c : cookies_) {
    const bool hostOk = c.hostOnly ? target->host == c.domain
                                   : domainMatches(target->host, c.domain);
    if (hostOk && pathMatches(target->path, c.path) &&
        (!c.secure || target->secure) && (name.empty() || c.name == name))
      matches.push_back(&c);
  }
  std::stable_sort(matches.begin(), matches.end(),
                   [](const Cookie *a, const Cookie *b) {
                     // Longer paths come first, and equal lengths go by creation order, which a
                     // replaced cookie keeps.
                     if (a->path.size() != b->path.size())
                       return a->path.size() > b->path.size();
                     return a->order < b->order;
                   });
  std::string header;
  for (const Cookie *c : matches) {
    if (!header.empty())
      header += "; ";
    header += c->name;
    header += '=';
    header += c->value;
  }
  return header;
}

std::size_t CookieJar::size() const {
  std::lock_guard lock(mutex_);
  dropExpired(Clock::now());
  return cookies_.size();
}

// REQUIRES: mutex_ is held. Erasing moves the remaining cookies, so call it before taking pointers
// or iterators into cookies_.
void CookieJar::dropExpired(Clock::time_point now) const {
  std::erase_if(cookies_, [now](const Cookie &c) {
    return c.expires && *c.expires <= now;
  });
}

} // namespace platform
