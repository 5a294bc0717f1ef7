#include "service/service_request.h"

#include "service/service_hosts.h"

namespace fotoloom {
namespace {

// As many hops as WinHTTP follows by itself.
constexpr int kMaxRedirects = 10;

bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 ||
         status == 308;
}

} // namespace

void sendGet(HttpRequest &request, std::string_view address,
             const std::string *cookies) {
  if (cookies == nullptr) {
    request.open("GET", address);
    request.send();
    return;
  }
  std::string target(address);
  for (int hop = 0;; ++hop) {
    request.open("GET", target);
    request.setFollowRedirects(0);
    request.setCookie(*cookies);
    request.send();
    if (hop == kMaxRedirects || !isRedirect(request.statusCode())) {
      return;
    }
    std::string next = request.redirectLocation(true);
    if (next.empty()) {
      return;
    }
    if (!mayCarryCookies(next)) {
      request.setFollowRedirects(1);
      request.open("GET", next);
      request.send();
      return;
    }
    target = std::move(next);
  }
}

} // namespace fotoloom
