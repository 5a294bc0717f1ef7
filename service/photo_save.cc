#include "service/photo_save.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "http/http_request.h"
#include "platform/file_system.h"
#include "service/image_type.h"
#include "service/path_component.h"
#include "service/service_request.h"

namespace fotoloom {
namespace {

// The Content-Length value, when the response gives a number.
std::optional<std::uint64_t> declaredLength(const HttpRequest &request) {
  const std::string value = request.responseHeader("Content-Length");
  const auto first = value.find_first_not_of(" \t");
  if (first == std::string::npos || value[first] < '0' || value[first] > '9') {
    return std::nullopt;
  }
  std::uint64_t length = 0;
  for (std::size_t i = first; i < value.size() && value[i] >= '0' &&
                              value[i] <= '9' && length < (1ULL << 60);
       ++i) {
    length = length * 10 + static_cast<std::uint64_t>(value[i] - '0');
  }
  return length;
}

// Watches the first bytes of a body whose type was not declared.
class SignatureCheck {
public:
  void see(std::span<const std::uint8_t> piece) {
    const std::size_t wanted = kImageSignatureBytes - head_.size();
    head_.insert(head_.end(), piece.begin(),
                 piece.begin() + static_cast<std::ptrdiff_t>(
                                     std::min(wanted, piece.size())));
  }
  bool decided() const { return head_.size() == kImageSignatureBytes; }
  bool isImage() const { return hasImageSignature(head_); }

private:
  std::vector<std::uint8_t> head_;
};

} // namespace

bool savePhoto(std::string_view folder, std::string_view address,
               const PhotoEntry &entry) {
  HttpRequest request;
  sendGet(request, address);
  const int status = request.statusCode();
  if (status < 200 || status > 299) {
    return false;
  }
  const std::string type = request.responseHeader("Content-Type");
  const bool typed = type.find_first_not_of(" \t") != std::string::npos;
  if (typed && !isImageContentType(type)) {
    return false; // an error page sent as a success, for one
  }
  const std::string path =
      std::string(folder) + "\\" + toPathComponent(entry.picName);
  platform::FileReplacement file(path);
  if (!file.valid()) {
    return false;
  }
  SignatureCheck signature;
  const BodyRead read =
      request.readBody([&](std::span<const std::uint8_t> piece) {
        if (!typed && !signature.decided()) {
          signature.see(piece);
          if (signature.decided() && !signature.isImage()) {
            return false;
          }
        }
        return file.write(piece);
      });
  const std::optional<std::uint64_t> declared = declaredLength(request);
  const bool whole =
      read.complete && read.bytes > 0 &&
      (!declared || *declared == static_cast<std::uint64_t>(read.bytes));
  if (!whole || (!typed && !signature.isImage())) {
    return false; // the temporary file goes with `file`
  }
  return file.commit();
}

} // namespace fotoloom
