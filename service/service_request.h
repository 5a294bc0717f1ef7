// One exchange of the service client: every request uses a new HttpRequest
// that lives for that one request.
#pragma once

#include <string>
#include <string_view>

#include "http/http_request.h"

namespace fotoloom {

// Opens a GET for `address` on `request` and sends it without a body. With
// `cookies` the request carries them as its Cookie header, and redirects
// are followed here rather than by the HTTP layer, so that the cookies go
// along only to addresses that mayCarryCookies allows; a hop elsewhere is
// fetched without them. Results are not tested: a failure shows as an
// empty body. The caller reads the body of the last response.
void sendGet(HttpRequest &request, std::string_view address,
             const std::string *cookies = nullptr);

} // namespace fotoloom
