// Sessions, connections, the handle registry and the layer's text helpers.
#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/curl_carrier_linux.h"
#include "platform/no_destructor.h"
#include "platform/winhttp.h"
#include "platform/winhttp_objects_linux.h"
#include "platform/winhttp_trust_linux.h"

namespace platform::winhttp {
namespace {

// Maps a handle to the reference that keeps its object alive. The mutex guards the map alone; what
// an object holds needs its own lock, as WinHttpSetTimeouts takes session.mutex.
struct Registry {
  std::mutex mutex;
  std::unordered_map<HINTERNET, std::shared_ptr<Object>> objects;
};

// The static local is built on the first call, and the language makes concurrent first calls wait
// until that is done.
Registry &registry() {
  static NoDestructor<Registry> instance;
  return *instance;
}

// Encodes one code point in the shortest form: U+00E9 gives C3 A9, and U+1F600 gives F0 9F 98 80.
// It checks nothing, so utf8FromWide replaces lone surrogates before calling it.
void appendUtf8(std::string &out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Decodes strict UTF-8 into UTF-16; false on any malformed sequence.
bool decodeUtf8(std::string_view in, std::u16string &out) {
  for (std::size_t i = 0; i < in.size();) {
    const auto b = static_cast<unsigned char>(in[i]);
    int extra = 0;
    char32_t c = 0;
    // The lead byte ranges leave out C0 and C1, which could start nothing but overlong forms, and
    // F5 and above, which lie beyond U+10FFFF.
    if (b < 0x80) {
      c = b;
    } else if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
      c = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      c = b & 0x0F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      c = b & 0x07;
    } else {
      return false;
    }
    // i + extra is the index of the last byte the sequence needs, so a sequence cut off by the end
    // of the input fails before in[i + k] is read.
    if (extra > 0 && i + extra >= in.size())
      return false;
    for (int k = 1; k <= extra; ++k) {
      const auto t = static_cast<unsigned char>(in[i + k]);
      if ((t & 0xC0) != 0x80)
        return false;
      c = (c << 6) | (t & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 is overlong, ED A0 80 is the surrogate
    // D800, and F4 90 80 80 is 110000.
    if ((extra == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) ||
        (extra == 3 && (c < 0x10000 || c > 0x10FFFF)))
      return false;
    if (c >= 0x10000) {
      // U+1F600 less 10000 is F600: its high ten bits give D83D, its low ten bits DE00.
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
    i += extra + 1;
  }
  return true;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  return out;
}

// Splits at semicolons and spaces and drops empty items, so "a;; b" gives "a" and "b". The items
// are views into `list`, which must outlive them.
std::vector<std::string_view> splitList(std::string_view list) {
  std::vector<std::string_view> items;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t end = list.find_first_of("; ", start);
    const std::string_view item = list.substr(
        start, end == std::string_view::npos ? list.npos : end - start);
    if (!item.empty())
      items.push_back(item);
    if (end == std::string_view::npos)
      break;
    start = end + 1;
  }
  return items;
}

bool bypassed(std::string_view bypassList, std::string_view host) {
  const std::string lowerHost = lowerAscii(host);
  for (std::string_view entry : splitList(bypassList)) {
    const std::string pattern = lowerAscii(entry);
    if (pattern == "<local>") {
      if (lowerHost.find('.') == std::string::npos)
        return true;
      continue;
    }
    if (pattern.size() > 1 && pattern[0] == '*') {
      const std::string_view suffix = std::string_view(pattern).substr(1);
      if (lowerHost.size() >= suffix.size() &&
          lowerHost.compare(lowerHost.size() - suffix.size(), suffix.size(),
                            suffix) == 0)
        return true;
    } else if (pattern == lowerHost) {
      return true;
    }
  }
  return false;
}

} // namespace

// The object's address is the handle. It is unique while registered, because the map's reference
// keeps the object from being freed and its address from being reused.
HINTERNET registerObject(std::shared_ptr<Object> object) {
  const HINTERNET handle = object.get();
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  r.objects.emplace(handle, std::move(object));
  return handle;
}

// Returns a shared reference, so the object outlasts a WinHttpCloseHandle that another thread
// makes during the call. Without `wanted` a handle of whatever kind passes.
std::shared_ptr<Object> lookupObject(HINTERNET handle,
                                     std::optional<Kind> wanted) {
  Registry &r = registry();
  std::shared_ptr<Object> object;
  {
    std::lock_guard lock(r.mutex);
    const auto it = r.objects.find(handle);
    if (it != r.objects.end())
      object = it->second;
  }
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (wanted && object->kind() != *wanted) {
    SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  return object;
}

// Hands the map's reference to the caller, so that an object that dies with it is destroyed after
// the lock is released. An unknown handle gives null and sets no error; the caller does that.
std::shared_ptr<Object> unregisterObject(HINTERNET handle) {
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  const auto it = r.objects.find(handle);
  if (it == r.objects.end())
    return nullptr;
  std::shared_ptr<Object> object = std::move(it->second);
  r.objects.erase(it);
  return object;
}

// A negative length means text up to its terminating zero; with a length given, zeros inside are
// converted like other characters. Null gives an empty string.
std::string utf8FromWide(LPCWSTR text, long length) {
  std::string out;
  if (text == nullptr)
    return out;
  if (length < 0) {
    length = 0;
    while (text[length] != 0)
      ++length;
  }
  for (long i = 0; i < length; ++i) {
    char32_t c = text[i];
    // D83D DE00 joins to 10000 + (3D << 10) + 200 = 1F600. A high surrogate in last place has no
    // partner inside the length and becomes U+FFFD below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    appendUtf8(out, c);
  }
  return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
  };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

// Percent-escapes spaces, control bytes and bytes from 7F up. The percent sign itself passes, so
// escapes already present stay as they are: "/a b%20" becomes "/a%20b%20".
std::string escapeTarget(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b >= 0x7F) {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}

// Reads the bytes as UTF-8 if the whole of them is valid, else as one character per byte, so that
// E9 alone becomes U+00E9.
std::u16string wideFromHeaderBytes(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  if (decodeUtf8(bytes, out))
    return out;
  // A failed decode leaves the characters before the bad byte in `out`.
  out.clear();
  for (char c : bytes)
    out += char16_t(static_cast<unsigned char>(c));
  return out;
}

// Picks the proxy URL for one target; an empty result means a direct connection. An entry for the
// scheme wins over a plain one wherever it stands, and of several plain ones the first counts.
std::string proxyFor(const ProxyConfig &config, bool secure,
                     std::string_view host) {
  if (config.accessType != WINHTTP_ACCESS_TYPE_NAMED_PROXY ||
      config.proxy.empty() || bypassed(config.bypass, host))
    return {};
  // "host:port", or per scheme "http=host:port;https=host:port".
  std::string chosen;
  for (std::string_view entry : splitList(config.proxy)) {
    const std::size_t equals = entry.find('=');
    if (equals == std::string_view::npos) {
      if (chosen.empty())
        chosen = entry;
      continue;
    }
    const std::string scheme = lowerAscii(entry.substr(0, equals));
    if (scheme == (secure ? "https" : "http")) {
      chosen = entry.substr(equals + 1);
      break;
    }
  }
  if (chosen.empty())
    return {};
  if (chosen.find("://") == std::string::npos)
    chosen = "http://" + chosen;
  // WinHTTP's default proxy port is 80.
  const std::size_t hostStart = chosen.find("://") + 3;
  const std::size_t pathStart = chosen.find('/', hostStart);
  const std::string_view authority = std::string_view(chosen).substr(
      hostStart, pathStart == std::string::npos ? std::string::npos
                                                : pathStart - hostStart);
  if (authority.find(':') == std::string_view::npos || authority.back() == ']')
    chosen.insert(hostStart + authority.size(), ":80");
  return chosen;
}

} // namespace platform::winhttp

using namespace platform::winhttp;

HINTERNET WinHttpOpen(LPCWSTR agent, DWORD accessType, LPCWSTR proxyName,
                      LPCWSTR proxyBypass, DWORD flags) {
  if ((flags & WINHTTP_FLAG_ASYNC) != 0 ||
      (accessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY && proxyName == nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // The first session sets up curl and loads the certificate authorities,
  // which the first handshake would otherwise wait for.
  static std::once_flag tlsReady;
  std::call_once(tlsReady, [] {
    sharedCaches();
    prepareSharedTrust();
  });
  auto session = std::make_shared<Session>();
  if (agent != nullptr)
    session->agent = utf8FromWide(agent);
  // The default and automatic configurations mean a direct connection here.
  if (accessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
    session->proxy.accessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    session->proxy.proxy = utf8FromWide(proxyName);
    session->proxy.bypass = utf8FromWide(proxyBypass);
  }
  return registerObject(std::move(session));
}

// Values below -1 are refused before the handle is looked at, so the error is then
// ERROR_INVALID_PARAMETER even for a bad handle. Timeouts set on a request win over its session's
// when Transfer::send picks them.
BOOL WinHttpSetTimeouts(HINTERNET handle, int resolveTimeout,
                        int connectTimeout, int sendTimeout,
                        int receiveTimeout) {
  if (resolveTimeout < -1 || connectTimeout < -1 || sendTimeout < -1 ||
      receiveTimeout < -1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const Timeouts timeouts{resolveTimeout, connectTimeout, sendTimeout,
                          receiveTimeout};
  const std::shared_ptr<Object> object = lookupObject(handle, std::nullopt);
  if (!object)
    return FALSE;
  switch (object->kind()) {
  case Kind::session: {
    auto &session = static_cast<Session &>(*object);
    std::lock_guard lock(session.mutex);
    session.timeouts = timeouts;
    return TRUE;
  }
  case Kind::request:
    static_cast<Request &>(*object).timeouts = timeouts;
    return TRUE;
  case Kind::connection:
    break;
  }
  SetLastError(ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  return FALSE;
}

HINTERNET WinHttpConnect(HINTERNET sessionHandle, LPCWSTR serverName,
                         INTERNET_PORT serverPort, DWORD reserved) {
  auto session = lookup<Session>(sessionHandle, Kind::session);
  if (!session)
    return nullptr;
  if (serverName == nullptr || *serverName == 0 || reserved != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string host = utf8FromWide(serverName);
  // The host is later pasted into a URL, where these characters would end it or turn part of it
  // into something else, as "a@b" would name host b. Bytes from 80 up pass.
  if (std::any_of(host.begin(), host.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '?' ||
               c == '#' || c == '@';
      })) {
    SetLastError(ERROR_WINHTTP_INVALID_URL);
    return nullptr;
  }
  auto connection = std::make_shared<Connection>();
  // The connection holds the session, which therefore stays usable after its own handle is closed.
  connection->session = std::move(session);
  connection->host = std::move(host);
  connection->port = serverPort;
  return registerObject(std::move(connection));
}

BOOL WinHttpCloseHandle(HINTERNET handle) {
  // The object may outlive the handle while a child holds it; a request's
  // transfer is aborted when its object goes.
  std::shared_ptr<Object> object = unregisterObject(handle);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object.reset();
  return TRUE;
}
