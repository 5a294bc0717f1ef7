#include "service/service_request.h"

namespace fotoloom {

void sendGet(HttpRequest &request, std::string_view address,
             const std::string *cookies) {
  request.open("GET", address);
  if (cookies != nullptr) {
    request.setCookie(*cookies);
  }
  request.send();
}

} // namespace fotoloom
