// The service client's way to the network for one job: every request goes
// through one ResilientFetch (the process's throttle gates and pacing of
// page requests, retries), and every failed try goes to the request log.
//
// Threads: the job's thread and the pool workers it starts, at once; the
// Pacer and the throttles must outlive the object.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win_types.h"
#include "service/fetch_policy.h"
#include "service/photo_save.h"
#include "service/request_log.h"
#include "service/resilient_fetch.h"
#include "service/service_throttles.h"
#include "work/pacer.h"

namespace fotoloom {

// A reply to a page or list request.
struct PageReply {
  FetchResult result;
  std::vector<std::uint8_t> body; // of the last try
  std::string address;            // where the last try's redirects ended
  std::string cookies;            // the last try's, as responseCookies

  // The body as program text, up to its first zero byte.
  std::string text() const;
  // The body decoded from UTF-8, as program text.
  std::string textFromUtf8() const;
  // The body decoded from UTF-8, up to its first zero byte, every character
  // kept.
  std::u16string textW() const;
};

// The most of a page or list reply that is read into memory (photos stream
// to their files instead): an album list of a million albums is far less.
inline constexpr std::size_t kPageReplyLimitBytes = 64 * 1024 * 1024;

class ServiceClient {
public:
  // `stallLimitMs`: a transfer from which no byte came for this long is
  // abandoned (and tried again). `logPath`: the request log; empty writes
  // none.
  ServiceClient(Pacer &pacer, DWORD stallLimitMs,
                ServiceThrottles &throttles = processThrottles(),
                std::u16string logPath = RequestLog::defaultPath(),
                JitterSource jitter = defaultJitter());
  ServiceClient(const ServiceClient &) = delete;
  ServiceClient &operator=(const ServiceClient &) = delete;

  // GETs `address` (with `cookies` as sendGet carries them) and reads its
  // whole body; a body cut short is a failed try. A body longer than
  // pageReplyLimit() is a failed try too, kErrorReplyTooLarge, not tried
  // again: refused by its Content-Length before it is read, else once that
  // much has been read; the body held never grows past the limit. `onWait`
  // as ResilientFetch::fetch's.
  PageReply fetchPage(RequestKind kind, std::string_view address,
                      const std::string *cookies,
                      const ThrottleGate::WaitHook &onWait = {});

  // Saves one photo (savePhoto) with the main site's address as Referer,
  // trying again as the retry loop decides; `result` tells how the tries
  // went. The returned save is that of the last try.
  PhotoSaveResult fetchPhoto(std::u16string_view folder,
                             std::string_view address, const PhotoEntry &entry,
                             FetchResult &result);

  // How long a gate still holds requests back; 0 when none does.
  DWORD throttledMs() { return fetch_.throttledMs(); }

  // From now on a page request that waits at a gate without a hook of its
  // own reports the wait to `hook`. Call before the requests start.
  void onWaits(ThrottleGate::WaitHook hook) { waitHook_ = std::move(hook); }

  ResilientFetch &fetch() { return fetch_; }

  std::size_t pageReplyLimit() const { return pageReplyLimit_; }
  // For tests, which need not send 64 MB to pass the limit. Call before the
  // requests start.
  void setPageReplyLimitForTesting(std::size_t bytes) {
    pageReplyLimit_ = bytes;
  }

  // Each line of the request log also goes to `echo` (RequestLog::echoTo).
  // Call before the requests start.
  void echoLog(RequestLog::Echo echo) { log_.echoTo(std::move(echo)); }

private:
  const DWORD stallLimitMs_;
  std::size_t pageReplyLimit_ = kPageReplyLimitBytes;
  ThrottleGate::WaitHook waitHook_; // set before the requests start
  RequestLog log_;
  ResilientFetch fetch_;
};

} // namespace fotoloom
