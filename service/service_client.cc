#include "service/service_client.h"

#include <algorithm>
#include <utility>

#include "http/http_request.h"
#include "http/text_conversion.h"
#include "platform/codepage.h"
#include "service/service_hosts.h"
#include "service/service_request.h"

namespace fotoloom {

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
                             ServiceThrottles &throttles, std::string logPath,
                             JitterSource jitter)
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
        const BodyRead read =
            request.readBody([&](std::span<const std::uint8_t> piece) {
              reply.body.insert(reply.body.end(), piece.begin(), piece.end());
              return true;
            });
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
