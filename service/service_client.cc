#include "service/service_client.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <utility>

#include "http/http_request.h"
#include "http/text_conversion.h"
#include "platform/codepage.h"
#include "service/service_hosts.h"
#include "service/service_request.h"

namespace fotoloom {
namespace {

// The Content-Length value, when the response gives a number.
std::optional<std::uint64_t> declaredLength(const HttpRequest &request) {
  const std::string value = request.responseHeader("Content-Length");
  const auto first = value.find_first_not_of(" \t");
  std::uint64_t length = 0;
  if (first == std::string::npos ||
      std::from_chars(value.data() + first, value.data() + value.size(), length)
              .ec != std::errc{}) {
    return std::nullopt;
  }
  return length;
}

// Appends `piece` (which fits within `limit`), growing `body` as a vector
// grows but never past `limit`, so that a reply near the limit holds no
// more than it.
void appendWithin(std::vector<std::uint8_t> &body,
                  std::span<const std::uint8_t> piece, std::size_t limit) {
  const std::size_t needed = body.size() + piece.size();
  if (needed > body.capacity()) {
    body.reserve(std::min(std::max(needed, body.capacity() * 2), limit));
  }
  body.insert(body.end(), piece.begin(), piece.end());
}

} // namespace

std::string PageReply::text() const {
  const auto end = std::find(body.begin(), body.end(), std::uint8_t{0});
  return std::string(body.begin(), end);
}

std::string PageReply::textFromUtf8() const { return utf8ToLocalText(body); }

std::u16string PageReply::textW() const {
  const auto end = std::find(body.begin(), body.end(), std::uint8_t{0});
  return platform::wideFromUtf8(
      std::string_view(reinterpret_cast<const char *>(body.data()),
                       static_cast<std::size_t>(end - body.begin())));
}

ServiceClient::ServiceClient(Pacer &pacer, DWORD stallLimitMs,
                             ServiceThrottles &throttles,
                             std::u16string logPath, JitterSource jitter)
    : stallLimitMs_(stallLimitMs), log_(std::move(logPath)),
      fetch_(pacer, throttles, std::move(jitter),
             [this](const AttemptReport &report) { log_.record(report); }) {}

PageReply ServiceClient::fetchPage(RequestKind kind, std::string_view address,
                                   const std::string *cookies,
                                   const ThrottleGate::WaitHook &onWait) {
  PageReply reply;
  reply.result = fetch_.fetch(
      kind, address,
      [&] {
        AttemptOutcome outcome;
        reply.body.clear();
        reply.cookies.clear();
        HttpRequest request;
        request.setTimeouts({.receive = static_cast<int>(stallLimitMs_)});
        const SentGet sent = sendGet(request, address, cookies);
        reply.address = sent.address;
        if (!sent.sent) {
          outcome.error = sent.opened ? sent.error : kErrorBadAddress;
          return outcome;
        }
        const int status = request.statusCode();
        outcome.retryAfter = request.responseHeader("Retry-After");
        const std::size_t limit = pageReplyLimit_;
        const std::optional<std::uint64_t> declared = declaredLength(request);
        if (declared && *declared > limit) {
          outcome.error = kErrorReplyTooLarge;
          return outcome;
        }
        if (declared) {
          reply.body.reserve(static_cast<std::size_t>(*declared));
        }
        bool tooLarge = false;
        const BodyRead read =
            request.readBody([&](std::span<const std::uint8_t> piece) {
              if (piece.size() > limit - reply.body.size()) {
                tooLarge = true;
                return false;
              }
              appendWithin(reply.body, piece, limit);
              return true;
            });
        if (tooLarge) {
          reply.body = {};
          outcome.error = kErrorReplyTooLarge;
          return outcome;
        }
        // A response announced without a body reads as complete.
        const std::string length = request.responseHeader("Content-Length");
        const bool announced =
            read.bytes > 0 ||
            length.find_first_not_of("0 \t") != std::string::npos;
        if (!read.complete && announced) {
          const DWORD error = GetLastError();
          outcome.error = error != 0 ? error : kErrorBodyCutShort;
          return outcome;
        }
        reply.cookies = request.responseCookies();
        outcome.status = status;
        return outcome;
      },
      onWait ? onWait : waitHook_);
  return reply;
}

PhotoSaveResult ServiceClient::fetchPhoto(std::u16string_view folder,
                                          std::string_view address,
                                          const PhotoEntry &entry,
                                          FetchResult &result) {
  const std::string referer = "https://" + mainSite() + "/";
  PhotoSaveResult save;
  result = fetch_.fetch(RequestKind::photo, address, [&] {
    save = savePhoto(folder, address, entry, {referer, stallLimitMs_});
    return save.outcome;
  });
  // A success of the transfer that is still no photo: the retry loop did
  // not see it fail, the log must.
  if (result.succeeded && save.notImage) {
    log_.record(address, result.attempts, 0, kErrorNotAPhoto, false, 0);
  }
  return save;
}

} // namespace fotoloom
