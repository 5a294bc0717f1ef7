#include "service/service_request.h"

#include <utility>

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

SentGet sendGet(HttpRequest &request, std::string_view address,
                const std::string *cookies) {
  SentGet sent;
  const auto get = [&](std::string target, bool withCookies) {
    sent.address = std::move(target);
    sent.opened = request.open("GET", sent.address);
    sent.sent = sent.opened;
    if (withCookies) {
      request.setFollowRedirects(0);
      request.setCookie(*cookies);
    }
    sent.sent = sent.sent && request.send();
    sent.error = sent.sent ? 0 : GetLastError();
  };
  if (cookies == nullptr) {
    get(std::string(address), false);
    return sent;
  }
  get(std::string(address), true);
  for (int hop = 0;
       sent.sent && hop < kMaxRedirects && isRedirect(request.statusCode());
       ++hop) {
    std::string next = request.redirectLocation(true);
    if (next.empty()) {
      break;
    }
    if (!mayCarryCookies(next)) {
      request.setFollowRedirects(1);
      get(std::move(next), false);
      break;
    }
    get(std::move(next), true);
  }
  return sent;
}

} // namespace fotoloom
