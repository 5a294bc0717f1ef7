// One exchange of the service client: every request uses a new HttpRequest
// that lives for that one request.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

#include "http/http_request.h"

namespace fotoloom {

// Opens a GET for `address` on `request` and sends it without a body. With
// `cookies` the request carries them as its Cookie header, and redirects
// are followed here rather than by the HTTP layer, so that the cookies go
// along only to addresses that mayCarryCookies allows; a hop elsewhere is
// fetched without them. The caller reads the body of the last response.
struct SentGet {
  bool sent = false;   // a response came (its status may be any)
  bool opened = false; // the last address could be opened at all
  DWORD error = 0;     // when not: the last send's error
  std::string address; // of the last request, where redirects ended up
                       // (hops that the layer followed itself excepted)
};
SentGet sendGet(HttpRequest &request, std::string_view address,
                const std::string *cookies = nullptr);

} // namespace fotoloom
