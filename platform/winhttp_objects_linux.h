// Internal to the WinHTTP layer: the objects behind HINTERNET handles, the
// handle registry, request header lists and text conversion.
//
// A handle is the address of an object owned by the registry; children hold
// their parents (request -> connection -> session), so closing a parent
// while a child is open keeps the parent's state alive for the child.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cookie_jar.h"
#include "platform/winhttp.h"

namespace platform::winhttp {

enum class Kind { session, connection, request };

// Milliseconds; 0 or less means no limit.
struct Timeouts {
  int resolve = 0;
  int connect = 60000;
  int send = 30000;
  int receive = 30000;
};

struct ProxyConfig {
  DWORD accessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
  std::string proxy;  // WinHTTP's list form, UTF-8
  std::string bypass; // WinHTTP's list form, UTF-8
};

// The curl proxy URL for a request to scheme://host, or empty for a direct
// connection.
std::string proxyFor(const ProxyConfig &config, bool secure,
                     std::string_view host);

class Object {
public:
  explicit Object(Kind kind) : kind_(kind) {}
  virtual ~Object() = default;
  Object(const Object &) = delete;
  Object &operator=(const Object &) = delete;
  Kind kind() const { return kind_; }

private:
  const Kind kind_;
};

// Any thread; the settings are guarded by mutex, the jar locks itself.
class Session : public Object {
public:
  Session() : Object(Kind::session) {}

  std::optional<std::string> agent; // UTF-8; constant after WinHttpOpen

  mutable std::mutex mutex;
  ProxyConfig proxy;       // guarded by mutex
  Timeouts timeouts;       // guarded by mutex
  DWORD maxRedirects = 10; // guarded by mutex

  CookieJar cookies;
};

// Constant after WinHttpConnect.
class Connection : public Object {
public:
  Connection() : Object(Kind::connection) {}
  std::shared_ptr<Session> session;
  std::string host; // UTF-8
  INTERNET_PORT port = 0;
};

// Request headers in the order added; names compared without regard to
// ASCII case.
class HeaderList {
public:
  // Applies WinHttpAddRequestHeaders's modifiers to one or several CR LF
  // separated lines (UTF-8). False with the WinHTTP error in `error` when a
  // line is malformed, holds a bare CR or LF, or the modifier's condition
  // fails; lines before the failing one stay applied, as on Windows.
  bool apply(std::string_view lines, DWORD modifiers, DWORD &error);
  bool has(std::string_view name) const;
  const std::string *find(std::string_view name) const;
  struct Field {
    std::string name;
    std::string value;
  };
  const std::vector<Field> &fields() const { return fields_; }

private:
  std::vector<Field> fields_;
};

class Transfer;

// One thread at a time, as on Windows.
class Request : public Object {
public:
  Request();
  ~Request() override;

  std::shared_ptr<Connection> connection;
  std::string verb;   // as given, UTF-8
  std::string target; // object name, percent-encoded where unsafe
  bool secure = false;
  bool http10 = false;
  HeaderList headers;
  DWORD disabledFeatures = 0;
  std::optional<ProxyConfig> proxy;  // overrides the session's
  std::optional<Timeouts> timeouts;  // overrides the session's
  std::optional<DWORD> maxRedirects; // overrides the session's
  std::optional<std::string> serverUser, serverPassword;
  std::optional<std::string> proxyUser, proxyPassword;

  std::unique_ptr<Transfer> transfer; // created by the first send
};

// Registry of live handles.
HINTERNET registerObject(std::shared_ptr<Object> object);
// The object of a handle of the wanted kind; null with SetLastError
// (ERROR_INVALID_HANDLE or ERROR_WINHTTP_INCORRECT_HANDLE_TYPE) otherwise.
std::shared_ptr<Object> lookupObject(HINTERNET handle,
                                     std::optional<Kind> wanted);
template <class T> std::shared_ptr<T> lookup(HINTERNET handle, Kind wanted) {
  return std::static_pointer_cast<T>(lookupObject(handle, wanted));
}
// Removes the handle; the object lives on while others hold it.
std::shared_ptr<Object> unregisterObject(HINTERNET handle);

// UTF-8 of UTF-16 text of `length` units, or up to its terminator when
// `length` is -1. Unpaired surrogates become U+FFFD.
std::string utf8FromWide(LPCWSTR text, long length = -1);
// UTF-16 of bytes received in a header: UTF-8 when they are valid UTF-8,
// else each byte as one character (ISO 8859-1).
std::u16string wideFromHeaderBytes(std::string_view bytes);

// ASCII letters compared without regard to case.
bool equalsNoCase(std::string_view a, std::string_view b);

// `text` without blanks and tabs at either end.
std::string_view trimBlanks(std::string_view text);

// Percent-escapes the bytes that may not travel raw in a request target:
// controls, the blank and everything above 0x7E.
std::string escapeTarget(std::string_view text);

} // namespace platform::winhttp
