// What the service client does with the outcome of one request: whether it
// is tried again, how often, and how long it waits first.
//
// Waits (jitter makes each one 0.8 to 1.2 times its base, then the cap):
// - throttling replies: 30 s, doubling with each further throttle in a row,
//   at most 10 minutes; the whole process waits (ThrottleGate);
// - other transient failures (no response, 5xx): 2 s, doubling with each
//   further failure of that request, at most 1 minute; only that request
//   waits.
// A Retry-After of the reply is a lower bound of either wait, honoured up to
// 10 minutes.
//
// Threads: every function may be called from any thread; defaultJitter()'s
// source is shared and locked.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace fotoloom {

// Who answers a request, which decides how its replies are read.
enum class RequestKind {
  photo,     // a photo host: 3 tries, never paced, 403 is a refusal
  albumPage, // the album host's lists and pages: 6 tries, paced after
             // throttling, 403 is throttling
  sitePage,  // the main site and the login host: 6 tries, paced after
             // throttling, 403 is a refusal
  poll,      // the QR code's requests, which the sign-in's loop repeats
             // anyway: as sitePage, but 3 tries, so that a blip does not
             // replace the code being scanned and a silent host shows soon
  oneShot,   // as sitePage, but a second try could repeat what the first
             // did (a sign-in token used twice): 1 try; only throttling
             // replies, which refuse the request unread, are tried again
};

enum class Verdict {
  success,   // 2xx
  transient, // no response, 5xx: try again after a while
  throttled, // 429, 418, 432, 403 from the album host: everyone waits
  permanent, // any other status: trying again would not help
};

// `status` is the HTTP status, or 0 when no complete response arrived
// (connection refused or reset, time-out, stall, a body cut short).
Verdict classify(RequestKind kind, int status);

// The error of an attempt without a complete response when the body was
// shorter than its Content-Length (an application code: bit 29 set, as
// Windows reserves for them). The other errors are the HTTP layer's
// (ERROR_WINHTTP_TIMEOUT for a time-out or stall, ...).
inline constexpr DWORD kErrorBodyCutShort = 0x20000001;
// A photo request whose 2xx reply was no photo (an HTML page, ...), as
// the failure file names it with status 0.
inline constexpr DWORD kErrorNotAPhoto = 0x20000003;
// An address that no request can be opened for (no host, an unknown
// scheme): no try could ever succeed, so it is final.
inline constexpr DWORD kErrorBadAddress = 0x20000004;
// A page or list reply longer than the service client reads into memory:
// a network fault, but one that another try would only repeat, so it is
// not tried again.
inline constexpr DWORD kErrorReplyTooLarge = 0x20000005;

// The outcome as the user reads it, program text: "HTTP 404" for a status,
// else what went wrong and its code, "超时 (12002)"; "无响应" without a code.
std::string outcomeText(int status, DWORD error);
// The same in English, UTF-8: "not a photo (0x20000003)",
// "could not resolve the host name (12007)", "no reply".
std::string englishOutcomeText(int status, DWORD error);

// Tries of a request whose failures are transient, counting the first.
inline constexpr int kPhotoTries = 3;
inline constexpr int kPageTries = 6;
int triesFor(RequestKind kind);
// Throttling replies do not use up those tries (they say nothing about the
// request); a request gives up after this many of them.
inline constexpr int kThrottledTries = 8;

inline constexpr DWORD kThrottleBaseMs = 30'000;
inline constexpr DWORD kThrottleMaxMs = 600'000;
inline constexpr DWORD kRetryBaseMs = 2'000;
inline constexpr DWORD kRetryMaxMs = 60'000;
inline constexpr DWORD kRetryAfterMaxMs = 600'000;

// A number in [0, 1) for each wait; injectable so that tests know the waits.
using JitterSource = std::function<double()>;
// Uniform numbers from a generator seeded once per process.
JitterSource defaultJitter();

// The wait after the `streak`-th throttling reply in a row (from 1), with
// `jitter` in [0, 1) and the reply's Retry-After when it had one.
DWORD throttleWaitMs(int streak, std::optional<DWORD> retryAfterMs,
                     double jitter);
// The wait after the `failures`-th transient failure of one request.
DWORD retryWaitMs(int failures, std::optional<DWORD> retryAfterMs,
                  double jitter);

// The wait that a Retry-After value asks for: delay-seconds ("120") or an
// HTTP-date (IMF-fixdate, RFC 850 or asctime form) measured from `now`; a
// date in the past asks for 0. Nothing for an empty or unreadable value.
std::optional<DWORD> parseRetryAfter(std::string_view value,
                                     std::chrono::system_clock::time_point now);

// "状态:请求受限,等待 N 秒" as program text, N the remaining seconds
// rounded up.
std::string throttleStatusText(DWORD remainingMs);

} // namespace fotoloom
