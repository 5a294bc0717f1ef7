#include "service/photo_save.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "http/http_request.h"
#include "platform/file_system.h"
#include "platform/kernel.h"
#include "platform/sha256.h"
#include "service/image_type.h"
#include "service/photo_name.h"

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

// Keeps the first and the last bytes of a body as it streams past: the
// first tell its format, the last whether a picture of that format ended.
class BodyEdges {
public:
  void see(std::span<const std::uint8_t> piece) {
    const std::size_t wanted =
        std::min(kImageSignatureBytes - head_.size(), piece.size());
    head_.insert(head_.end(), piece.begin(),
                 piece.begin() + static_cast<std::ptrdiff_t>(wanted));
    if (piece.size() >= kImageTailBytes) {
      tail_.assign(piece.end() - kImageTailBytes, piece.end());
    } else {
      const std::size_t keep =
          std::min(tail_.size(), kImageTailBytes - piece.size());
      tail_.erase(tail_.begin(),
                  tail_.end() - static_cast<std::ptrdiff_t>(keep));
      tail_.insert(tail_.end(), piece.begin(), piece.end());
    }
  }
  bool headKnown() const { return head_.size() == kImageSignatureBytes; }
  bool isImage() const { return hasImageSignature(head_); }
  ImageFormat format() const { return imageFormatOf(head_); }
  bool ended(std::uint64_t length) const {
    return hasImageEnd(head_, tail_, length);
  }

private:
  std::vector<std::uint8_t> head_;
  std::vector<std::uint8_t> tail_;
};

// The error of a write that failed; never 0, so that the caller always
// sees the failure (an application code when the layer gave none).
DWORD writeErrorNow() {
  const DWORD error = GetLastError();
  return error != 0 ? error : 0x20000002; // unknown write error
}

} // namespace

PhotoSaveResult savePhoto(std::u16string_view folder, std::string_view address,
                          const PhotoEntry &entry,
                          const PhotoRequestOptions &options) {
  PhotoSaveResult result;
  AttemptOutcome &outcome = result.outcome;
  HttpRequest request;
  if (options.stallMs > 0) {
    request.setTimeouts({.receive = static_cast<int>(options.stallMs)});
  }
  // No cookies: photo hosts never see the session, and the request's own
  // session has none to give, so neither the Cookie header nor the reply's
  // Set-Cookie lines are worth their work on every photo.
  if (!request.open("GET", address) ||
      !request.setOption(2, WINHTTP_OPTION_DISABLE_FEATURE,
                         WINHTTP_DISABLE_COOKIES) ||
      (!options.referer.empty() && !request.setReferer(options.referer)) ||
      !request.send()) {
    outcome.error = GetLastError();
    return result;
  }
  outcome.status = request.statusCode();
  outcome.retryAfter = request.responseHeader("Retry-After");
  if (outcome.status < 200 || outcome.status > 299) {
    return result;
  }
  const std::string type = request.responseHeader("Content-Type");
  if (type.find_first_not_of(" \t") != std::string::npos &&
      !isImageContentType(type)) {
    result.notImage = true; // an error page sent as a success, for one
    return result;
  }
  // The file is made once the first bytes tell the format, since the name
  // may need its extension; until then those bytes wait here.
  std::optional<platform::FileReplacement> file;
  std::vector<std::uint8_t> firstBytes;
  BodyEdges edges;
  // Made as the bytes go to disk: a check of the backup later needs no
  // second read now.
  platform::Sha256 digest;
  bool refused = false;
  const auto write = [&](std::span<const std::uint8_t> bytes) {
    if (!file->write(bytes)) {
      result.writeError = writeErrorNow();
      return false;
    }
    digest.update(bytes);
    return true;
  };
  const BodyRead read =
      request.readBody([&](std::span<const std::uint8_t> piece) {
        edges.see(piece);
        if (!file) {
          if (!edges.headKnown()) {
            firstBytes.insert(firstBytes.end(), piece.begin(), piece.end());
            return true;
          }
          // Whatever its type says, a body that is no picture is never a
          // file that the folder opener or a double click could run.
          if (!edges.isImage()) {
            refused = true;
            return false;
          }
          result.fileName = photoFileName(
              entry.fileName.empty() ? entry.picName : entry.fileName,
              edges.format());
          file.emplace(std::u16string(folder) + u"\\" + result.fileName);
          if (!file->valid()) {
            result.writeError = writeErrorNow();
            return false;
          }
          if (!write(firstBytes)) {
            return false;
          }
        }
        return write(piece);
      });
  if (result.writeError != 0) {
    return result;
  }
  // A whole body too short to hold any signature is no picture either; an
  // empty or cut one may come whole on another try.
  if (refused || (!file && read.complete && read.bytes > 0)) {
    result.notImage = true;
    return result;
  }
  const std::optional<std::uint64_t> declared = declaredLength(request);
  const auto length = static_cast<std::uint64_t>(read.bytes);
  // Without a declared length only the framing tells the end: the chunked
  // terminator, or TLS's close_notify (the HTTP layer fails a TLS body
  // that ends without it); a plain connection's close may be a cut.
  std::string coding = request.responseHeader("Transfer-Encoding");
  std::transform(coding.begin(), coding.end(), coding.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  const bool framed = declared || address.starts_with("https:") ||
                      coding.find("chunked") != std::string::npos;
  // The picture's own end as well as the framing: a server that declares
  // the length of what it has of a cut photo frames it rightly.
  const bool whole = file && read.complete && read.bytes > 0 && framed &&
                     (!declared || *declared == length) && edges.ended(length);
  if (!whole) {
    // Cut off or stalled: no whole response, worth another try. The
    // temporary file goes with `file`.
    const DWORD error = read.complete ? 0 : GetLastError();
    outcome.status = 0;
    outcome.error = error != 0 ? error : kErrorBodyCutShort;
    return result;
  }
  if (!file->commit()) {
    result.writeError = writeErrorNow();
    return result;
  }
  result.saved = true;
  result.bytes = static_cast<std::uint64_t>(read.bytes);
  result.sha256 = platform::hexOf(digest.finish());
  return result;
}

} // namespace fotoloom
