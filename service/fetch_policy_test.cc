/*
 * Checks the fetch policy through tables of inputs and expected results: how a reply is
 * classified, how long a wait lasts, how Retry-After is read and which texts describe an outcome.
 * The current time and the jitter go in as arguments, so the expected waits are exact numbers;
 * only the test of the default jitter source draws random ones. Chinese expectations pass through
 * platform::programText first, because the functions under test answer in program text rather than
 * in the encoding of this source. The tests share no state and can run in any order.
 */
#include "service/fetch_policy.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/winhttp.h"

namespace fotoloom {
namespace {

using std::chrono::seconds;
using std::chrono::system_clock;

// The rows sit on the edges of the ranges: 199 and 600 are permanent although they lie next to 2xx
// and 5xx codes, while 599 is still transient. Status 403 appears once per kind used here, since
// the same number is throttling for the album host and a final refusal for the other two.
TEST(FetchPolicy, ClassifiesEachKindOfReply) {
  constexpr auto photo = RequestKind::photo;
  constexpr auto album = RequestKind::albumPage;
  constexpr auto site = RequestKind::sitePage;
  struct Case {
    RequestKind kind;
    int status;
    Verdict verdict;
  };
  const Case cases[] = {
      {photo, 200, Verdict::success},   {album, 206, Verdict::success},
      {photo, 0, Verdict::transient},   {album, 0, Verdict::transient},
      {photo, 500, Verdict::transient}, {site, 503, Verdict::transient},
      {photo, 599, Verdict::transient}, {photo, 429, Verdict::throttled},
      {photo, 418, Verdict::throttled}, {site, 432, Verdict::throttled},
      {album, 403, Verdict::throttled}, {photo, 403, Verdict::permanent},
      {site, 403, Verdict::permanent},  {album, 404, Verdict::permanent},
      {photo, 410, Verdict::permanent}, {album, 400, Verdict::permanent},
      {site, 302, Verdict::permanent},  {photo, 199, Verdict::permanent},
      {photo, 600, Verdict::permanent},
  };
  for (const Case &c : cases) {
    // A failed comparison shows only the two verdicts, so the trace adds the kind (as its enum
    // number) and the status to tell which row it was.
    SCOPED_TRACE(testing::Message()
                 << static_cast<int>(c.kind) << " " << c.status);
    EXPECT_EQ(classify(c.kind, c.status), c.verdict);
  }
  // These numbers include the first attempt, so 3 allows at most two repeats after transient
  // failures.
  EXPECT_EQ(triesFor(photo), 3);
  EXPECT_EQ(triesFor(album), 6);
  EXPECT_EQ(triesFor(site), 6);
}

// One table drives both wait functions; `throttle` picks which of them a row calls, and an empty
// `retryAfter` stands for a reply without that header.
TEST(FetchPolicy, WaitsDoubleWithJitterUpToTheirCaps) {
  struct Case {
    bool throttle;
    int count;
    std::optional<DWORD> retryAfter;
    double jitter;
    DWORD wait;
  };
  // The factor is 0.8 + 0.4 * jitter, so 0.5 leaves the base unchanged, 0.0 gives 30,000 * 0.8 =
  // 24,000 and 0.99 gives 30,000 * 1.196 = 35,880. The doubled base is capped before the jitter
  // applies: the sixth throttle has 960 s cut to 600 s, and 600 * 0.8 = 480 s. A count of 40 must
  // give the cap too, although 30,000 doubled 39 times fits no DWORD. The last row shows that a
  // Retry-After of 300 s outlasts the one-minute cap of ordinary retries.
  const Case cases[] = {
      {true, 1, {}, 0.5, 30'000},
      {true, 2, {}, 0.5, 60'000},
      {true, 5, {}, 0.5, 480'000},
      {true, 6, {}, 0.5, 600'000}, // 960 s capped
      {true, 40, {}, 0.5, 600'000},
      {true, 1, {}, 0.0, 24'000},
      {true, 1, {}, 0.99, 35'880},
      {true, 6, {}, 0.0, 480'000}, // jitter stays below the cap
      {true, 1, 120'000, 0.5, 120'000},
      {true, 3, 1'000, 0.5, 120'000},     // the longer one wins
      {true, 1, 7'200'000, 0.5, 600'000}, // Retry-After up to 10 min
      {false, 1, {}, 0.5, 2'000},
      {false, 2, {}, 0.5, 4'000},
      {false, 5, {}, 0.5, 32'000},
      {false, 6, {}, 0.5, 60'000},
      {false, 1, {}, 0.0, 1'600},
      {false, 1, 7'000, 0.5, 7'000},
      {false, 2, 300'000, 0.5, 300'000},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.throttle << " " << c.count << " " << c.jitter);
    EXPECT_EQ(c.throttle ? throttleWaitMs(c.count, c.retryAfter, c.jitter)
                         : retryWaitMs(c.count, c.retryAfter, c.jitter),
              c.wait);
  }
}

// The range must hold for each draw, while the spread is checked over the whole run. A uniform
// source misses the lowest or the highest tenth in 1,000 draws with a chance of about 0.9 to the
// power of 1,000, so the test does not fail by bad luck in practice.
TEST(FetchPolicy, DefaultJitterStaysInItsRange) {
  const JitterSource jitter = defaultJitter();
  // Starting at the opposite ends makes the first draw replace both values.
  double low = 1, high = 0;
  for (int i = 0; i < 1000; ++i) {
    const double value = jitter();
    // The upper bound is exclusive, as JitterSource promises [0, 1). ASSERT ends the test at the
    // first bad draw instead of reporting up to a thousand of them.
    ASSERT_GE(value, 0.0);
    ASSERT_LT(value, 1.0);
    low = std::min(low, value);
    high = std::max(high, value);
  }
  EXPECT_LT(low, 0.1);
  EXPECT_GT(high, 0.9);
}

// With `now` fixed, each date form gives an exact wait: 08:49:37 is 30 s after 08:49:07, whichever
// of the three notations spells it.
TEST(FetchPolicy, ReadsRetryAfterInSecondsAndAsHttpDates) {
  // Sun, 06 Nov 1994 08:49:07 GMT
  const system_clock::time_point now{seconds(784111747)};
  struct Case {
    const char *value;
    std::optional<DWORD> wait;
  };
  // A delay too long for a DWORD of milliseconds saturates at 0xFFFFFFFF instead of wrapping to a
  // short wait; throttleWaitMs and retryWaitMs cut it down later. Names of days and months match
  // in any case, but an impossible day or hour, or a zone other than GMT, makes the whole value
  // unreadable.
  const Case cases[] = {
      {"120", 120'000},
      {" 5\t", 5'000},
      {"0", 0},
      {"99999999999999", 0xFFFFFFFFu},
      {"Sun, 06 Nov 1994 08:49:37 GMT", 30'000},
      {"Sunday, 06-Nov-94 08:49:37 GMT", 30'000},
      {"Sun Nov  6 08:49:37 1994", 30'000},
      {"sun, 06 NOV 1994 09:49:07 gmt", 3'600'000},
      {"Mon, 07 Nov 1994 08:49:07 GMT", 86'400'000},
      {"Sun, 06 Nov 1994 08:00:00 GMT", 0}, // in the past
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"1.5", std::nullopt},
      {"soon", std::nullopt},
      {"Sun, 31 Feb 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 25:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 GMT", std::nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49:37 +0800", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value);
    // Comparing optionals keeps a wait of 0 (retry at once) apart from nullopt (no usable value),
    // which a plain number could not.
    EXPECT_EQ(parseRetryAfter(c.value, now), c.wait);
  }
}

// Seconds are rounded up, so 29,001 ms reads as 30 and a last millisecond as 1, never as 0 while
// there is still time to wait. A status takes precedence over an error code, as the row with 503
// and a time-out shows.
TEST(FetchPolicy, TextsForTheUser) {
  EXPECT_EQ(throttleStatusText(30'000),
            platform::programText("状态:请求受限,等待 30 秒"));
  EXPECT_EQ(throttleStatusText(29'001),
            platform::programText("状态:请求受限,等待 30 秒"));
  EXPECT_EQ(throttleStatusText(600'000),
            platform::programText("状态:请求受限,等待 600 秒"));
  EXPECT_EQ(throttleStatusText(1),
            platform::programText("状态:请求受限,等待 1 秒"));

  EXPECT_EQ(outcomeText(404, 0), "HTTP 404");
  EXPECT_EQ(outcomeText(503, ERROR_WINHTTP_TIMEOUT), "HTTP 503");
  EXPECT_EQ(outcomeText(0, ERROR_WINHTTP_TIMEOUT),
            platform::programText("超时 (12002)"));
  EXPECT_EQ(outcomeText(0, ERROR_WINHTTP_CANNOT_CONNECT),
            platform::programText("无法连接 (12029)"));
  EXPECT_EQ(outcomeText(0, kErrorBodyCutShort),
            platform::programText("数据不完整 (0x20000001)"));
  EXPECT_EQ(outcomeText(0, kErrorReplyTooLarge),
            platform::programText("响应过大 (0x20000005)"));
  EXPECT_EQ(outcomeText(0, 12345), platform::programText("网络错误 (12345)"));
  EXPECT_EQ(outcomeText(0, 0), platform::programText("无响应"));
}

// Each reason in the window's words (kept as they were) and in English,
// the system's number in brackets either way.
TEST(FetchPolicy, ReasonsInBothLanguages) {
  struct Case {
    int status;
    DWORD error;
    const char *chinese;
    const char *english;
  };
  // System codes appear in decimal and the program's own 0x2000000x codes in hexadecimal. The
  // unlisted 12345 falls back to the general network error but keeps its number.
  const Case cases[] = {
      {404, 0, "HTTP 404", "HTTP 404"},
      {0, 0, "无响应", "no reply"},
      {0, ERROR_WINHTTP_TIMEOUT, "超时 (12002)", "timed out (12002)"},
      {0, ERROR_WINHTTP_NAME_NOT_RESOLVED, "无法解析主机名 (12007)",
       "could not resolve the host name (12007)"},
      {0, ERROR_WINHTTP_CANNOT_CONNECT, "无法连接 (12029)",
       "could not connect (12029)"},
      {0, ERROR_WINHTTP_CONNECTION_ERROR, "连接中断 (12030)",
       "the connection broke off (12030)"},
      {0, ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "无效的服务器响应 (12152)",
       "the server's reply could not be read (12152)"},
      {0, ERROR_WINHTTP_SECURE_FAILURE, "安全连接失败 (12175)",
       "the secure connection failed (12175)"},
      {0, ERROR_WINHTTP_OPERATION_CANCELLED, "已取消 (12017)",
       "cancelled (12017)"},
      {0, kErrorBodyCutShort, "数据不完整 (0x20000001)",
       "the reply was cut short (0x20000001)"},
      {0, kErrorNotAPhoto, "不是图片 (0x20000003)", "not a photo (0x20000003)"},
      {0, kErrorBadAddress, "地址无效 (0x20000004)",
       "not a usable address (0x20000004)"},
      {0, kErrorReplyTooLarge, "响应过大 (0x20000005)",
       "the reply is too large (0x20000005)"},
      {0, 12345, "网络错误 (12345)", "network error (12345)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.english);
    EXPECT_EQ(outcomeText(c.status, c.error), platform::programText(c.chinese));
    EXPECT_EQ(englishOutcomeText(c.status, c.error), c.english);
  }
}

} // namespace
} // namespace fotoloom
