#include "service/photo_save.h"

#include <cstdint>
#include <vector>

#include "core/app_state.h"
#include "http/http_request.h"
#include "platform/file_system.h"
#include "service/path_component.h"
#include "service/service_request.h"

namespace fotoloom {

bool savePhoto(std::string_view address, const PhotoEntry &entry) {
  HttpRequest request;
  sendGet(request, address);
  const std::vector<std::uint8_t> bytes = request.responseBytes();
  const int status = request.statusCode();
  if (status < 200 || status > 299) {
    return false;
  }
  const int announced = request.fields().contentLength;
  if (announced > 0 && bytes.size() != static_cast<std::size_t>(announced)) {
    return false; // cut off in transfer
  }
  const std::string path =
      appState().albumFolder + "\\" + toPathComponent(entry.picName);
  return platform::writeFileAtomically(path, bytes);
}

} // namespace fotoloom
