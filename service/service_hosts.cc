#include "service/service_hosts.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "http/request_address.h"

namespace fotoloom {
namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), lower);
  return result;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A host name in lower case: labels of letters, digits and dashes, none
// empty, joined by dots. None for anything else.
std::optional<std::string> hostName(std::u16string_view host) {
  std::string name;
  char last = '.';
  for (const char16_t c : host) {
    const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    if (!letter && !(c >= u'0' && c <= u'9') && c != u'-' &&
        (c != u'.' || last == '.')) {
      return std::nullopt;
    }
    last = static_cast<char>(c);
    name += lower(last);
  }
  if (name.empty() || last == '.') {
    return std::nullopt;
  }
  return name;
}

// "host" or "host:port" with a host of letters, digits, dots and dashes.
bool isHostAndPort(std::string_view text) {
  const auto colon = text.find(':');
  const std::string_view host = text.substr(0, colon);
  if (host.empty() || !std::all_of(host.begin(), host.end(), [](char c) {
        return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'z') || c == '.' ||
               c == '-';
      })) {
    return false;
  }
  if (colon == std::string_view::npos) {
    return true;
  }
  const std::string_view port = text.substr(colon + 1);
  return !port.empty() && port.size() <= 5 &&
         std::all_of(port.begin(), port.end(), isDigit);
}

std::string setting(const char *name, std::string_view fallback) {
  const char *value = std::getenv(name);
  if (value != nullptr && isHostAndPort(value)) {
    return value;
  }
  return std::string(fallback);
}

// The parts of an absolute address that decide where it goes.
struct Origin {
  std::string scheme; // lower case
  std::string host;   // lower case
  int port = 0;       // the scheme's default when not written
  std::string rest;   // path, query and fragment as written
};

int defaultPort(std::string_view scheme) {
  return scheme == "https" ? 443 : scheme == "http" ? 80 : 0;
}

// Splits "host[:port]" (no scheme, no path).
std::optional<Origin> splitAuthority(std::string_view authority,
                                     std::string_view scheme) {
  Origin origin;
  origin.scheme = std::string(scheme);
  const auto colon = authority.rfind(':');
  origin.host = lowered(authority.substr(0, colon));
  origin.port = defaultPort(scheme);
  if (colon != std::string_view::npos) {
    const std::string_view port = authority.substr(colon + 1);
    if (port.empty() || port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), isDigit)) {
      return std::nullopt;
    }
    origin.port = std::stoi(std::string(port));
  }
  if (origin.host.empty()) {
    return std::nullopt;
  }
  return origin;
}

// Splits "scheme://authority/rest"; nothing for an address without a scheme
// or with user information (which could hide the real host).
std::optional<Origin> splitAddress(std::string_view address) {
  const auto separator = address.find("://");
  if (separator == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string scheme = lowered(address.substr(0, separator));
  const std::string_view afterScheme = address.substr(separator + 3);
  const auto end = afterScheme.find_first_of("/?#");
  const std::string_view authority = afterScheme.substr(0, end);
  if (authority.find('@') != std::string_view::npos) {
    return std::nullopt;
  }
  auto origin = splitAuthority(authority, scheme);
  if (origin && end != std::string_view::npos) {
    origin->rest = std::string(afterScheme.substr(end));
  }
  return origin;
}

bool hasScheme(std::string_view text) {
  const auto separator = text.find("://");
  if (separator == std::string_view::npos || separator == 0) {
    return false;
  }
  return std::all_of(text.begin(), text.begin() + separator, [](char c) {
    return (lower(c) >= 'a' && lower(c) <= 'z') || isDigit(c) || c == '+' ||
           c == '-' || c == '.';
  });
}

bool isIpAddress(std::string_view host) {
  return std::all_of(host.begin(), host.end(),
                     [](char c) { return isDigit(c) || c == '.'; });
}

// The main site itself or, for a domain name, a name below it, on the main
// site's port (for http: port 80 when the main site is on https's default).
bool onMainSite(const Origin &origin) {
  const auto site = splitAuthority(mainSite(), "https");
  if (!site) {
    return false;
  }
  const int port =
      origin.scheme == "http" && site->port == 443 ? 80 : site->port;
  if (origin.port != port) {
    return false;
  }
  return origin.host == site->host ||
         (!isIpAddress(site->host) && origin.host.ends_with("." + site->host));
}

bool isAlbumHost(const Origin &origin) {
  const auto album = splitAuthority(albumHost(), "https");
  return album && origin.host == album->host && origin.port == album->port;
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A custom profile name: letters, digits, "_" and "-", no dot (a dot makes
// it a host name).
bool isCustomName(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return isDigit(c) || (lower(c) >= 'a' && lower(c) <= 'z') || c == '_' ||
           c == '-';
  });
}

// Where an https request for `address` goes, judged on the parts that the
// request is sent by, never on the bytes: the code-page conversion can end
// a host where the bytes do not. None for any other scheme, user
// information or a host that is not a plain name.
std::optional<Origin> httpsRequestOrigin(std::string_view address) {
  const auto target = requestAddress(address);
  if (!target || target->scheme != INTERNET_SCHEME_HTTPS ||
      target->hasUserInfo) {
    return std::nullopt;
  }
  const auto host = hostName(target->host);
  if (!host) {
    return std::nullopt;
  }
  Origin origin;
  origin.scheme = "https";
  origin.host = *host;
  origin.port = target->port;
  return origin;
}

} // namespace

std::string loginHost() {
  return setting("FOTOLOOM_LOGIN_HOST", "login.sina.com.cn");
}

std::string mainSite() { return setting("FOTOLOOM_MAIN_SITE", "weibo.com"); }

std::string albumHost() {
  return setting("FOTOLOOM_ALBUM_HOST", "photo.weibo.com");
}

std::string mainSiteDomain() {
  const std::string site = mainSite();
  return site.substr(0, site.find(':'));
}

std::string withHttps(std::string_view address) {
  constexpr std::string_view kHttp = "http://";
  if (lowered(address.substr(0, kHttp.size())) == kHttp) {
    return "https://" + std::string(address.substr(kHttp.size()));
  }
  return std::string(address);
}

bool mayCarryCookies(std::string_view address) {
  const auto origin = httpsRequestOrigin(address);
  return origin && (onMainSite(*origin) || isAlbumHost(*origin));
}

bool isUserId(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), isDigit);
}

std::optional<std::string> profileAddress(std::string_view typed) {
  const std::string_view text = trimmed(typed);
  if (isUserId(text)) {
    return "https://" + mainSite() + "/u/" + std::string(text);
  }
  if (isCustomName(text)) {
    return "https://" + mainSite() + "/" + std::string(text);
  }
  std::string address =
      hasScheme(text) ? std::string(text) : "https://" + std::string(text);
  const auto origin = splitAddress(address);
  if (!origin || (origin->scheme != "http" && origin->scheme != "https") ||
      !onMainSite(*origin)) {
    return std::nullopt;
  }
  if (origin->scheme == "http") {
    const auto site = splitAuthority(mainSite(), "https");
    address =
        "https://" + origin->host +
        (site->port == 443 ? std::string() : ":" + std::to_string(site->port)) +
        origin->rest;
  }
  // The bytes can name the main site where the request goes elsewhere (a
  // broken lead byte ends the host early): the request's own parts decide.
  const auto target = httpsRequestOrigin(address);
  if (!target || !onMainSite(*target)) {
    return std::nullopt;
  }
  return address;
}

} // namespace fotoloom
