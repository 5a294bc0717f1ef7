// One exchange of the service client: every request uses a new HttpRequest
// that lives for that one request.
#pragma once

#include <string>
#include <string_view>

#include "http/http_request.h"

namespace fotoloom {

// Opens a GET for `address` on `request` and sends it without a body; with
// `cookies` the request carries them as its Cookie header. Results are not
// tested: a failure shows as an empty body. The caller reads the body.
// Only addresses of the service's own hosts over HTTPS may be given cookies
// (see service_hosts.h).
void sendGet(HttpRequest &request, std::string_view address,
             const std::string *cookies = nullptr);

} // namespace fotoloom
