// Where a request for an address goes: the one reading of an address that
// HttpRequest::open sends by and that the decisions about a request (which
// addresses may see the session cookies) are made on, so that the address
// judged is the address used.
//
// Pure functions; any thread may call them.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/winhttp.h"

namespace fotoloom {

// `url` as open keeps it: unchanged when it begins with "http://" or
// "https://" in any case, else with "http://" put in front.
std::string withDefaultScheme(std::string_view url);

// The parts of an address as WinHTTP cracks its UTF-16 form (program text
// converted with code page 936, as open converts it).
struct RequestAddress {
  std::string url;     // withDefaultScheme of the address given
  int scheme = 0;      // INTERNET_SCHEME_HTTP or INTERNET_SCHEME_HTTPS
  std::u16string host; // what WinHttpConnect is given
  INTERNET_PORT port = 0;
  std::u16string object;    // the path ("/" when empty) and the query
  bool hasUserInfo = false; // a user name or password before the host
};

// The parts of `url`; none when WinHTTP cannot crack it.
std::optional<RequestAddress> requestAddress(std::string_view url);

} // namespace fotoloom
