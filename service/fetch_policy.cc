#include "service/fetch_policy.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <mutex>
#include <random>
#include <vector>

#include "platform/codepage.h"
#include "platform/winhttp.h"

namespace fotoloom {
namespace {

// ASCII only and independent of the locale; unlike std::isdigit, it accepts negative char values.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [](char x, char y) { return lower(x) == lower(y); });
}

std::string_view trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) {
    return {};
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Clamping comes before the conversion, so a negative wait becomes 0 and an oversized one the
// largest DWORD instead of wrapping.
DWORD clampedMs(double ms) {
  constexpr double kMax = std::numeric_limits<DWORD>::max();
  // llround: long is 32 bits on Windows.
  return static_cast<DWORD>(std::llround(std::clamp(ms, 0.0, kMax)));
}

// `count` starts at 1, which gives the plain base. With base 2000 and count 3 the wait doubles
// twice to 8000; jitter 0 makes that 6400 and jitter 0.5 leaves it at 8000.
DWORD backoffMs(DWORD base, DWORD cap, int count,
                std::optional<DWORD> retryAfterMs, double jitter) {
  double wait = base;
  // Stopping at the cap keeps a long streak from doubling on without end. From 30000, five
  // doublings give 960000, which the next step cuts to 600000.
  for (int i = 1; i < count && wait < cap; ++i) {
    wait *= 2;
  }
  wait =
      std::min<double>(wait, cap) * (0.8 + 0.4 * std::clamp(jitter, 0.0, 1.0));
  // Capped again because the jitter factor can reach 1.2 and lift the wait above the cap.
  wait = std::min<double>(wait, cap);
  if (retryAfterMs) {
    // Applied after the cap, against its own limit: a Retry-After of 120 s stretches a retry wait
    // to 120 s although that wait's cap is 60 s.
    wait = std::max<double>(wait, std::min(*retryAfterMs, kRetryAfterMaxMs));
  }
  return clampedMs(wait);
}

// Splits an HTTP-date into its words and numbers.
std::vector<std::string_view> dateTokens(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  while (start < text.size()) {
    const auto end = text.find_first_of(" ,-", start);
    const std::size_t stop = end == std::string_view::npos ? text.size() : end;
    // Runs of separators yield no empty tokens, so ", " and the padded day of the asctime form
    // need no special handling.
    if (stop > start) {
      tokens.push_back(text.substr(start, stop - start));
    }
    start = stop + 1;
  }
  return tokens;
}

std::optional<int> number(std::string_view digits) {
  // At most four digits, so std::stoi cannot overflow or throw.
  if (digits.empty() || digits.size() > 4 ||
      !std::all_of(digits.begin(), digits.end(), isDigit)) {
    return std::nullopt;
  }
  return std::stoi(std::string(digits));
}

// "hh:mm:ss" as seconds of the day.
std::optional<int> timeOfDay(std::string_view text) {
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') {
    return std::nullopt;
  }
  const auto h = number(text.substr(0, 2));
  const auto m = number(text.substr(3, 2));
  const auto s = number(text.substr(6, 2));
  // 60 is accepted for a leap second.
  if (!h || !m || !s || *h > 23 || *m > 59 || *s > 60) {
    return std::nullopt;
  }
  return *h * 3600 + *m * 60 + *s;
}

// The three forms share their parts, only the order differs: the day of the
// month always comes before the year.
std::optional<std::chrono::system_clock::time_point>
httpDate(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kMonths = {
      "jan", "feb", "mar", "apr", "may", "jun",
      "jul", "aug", "sep", "oct", "nov", "dec"};
  int month = 0;
  std::vector<int> numbers;
  std::optional<int> seconds;
  for (const std::string_view token : dateTokens(text)) {
    // Weekday and zone words match no month and are ignored. Tokens are not empty here, so all_of
    // cannot succeed on nothing.
    if (std::all_of(token.begin(), token.end(), isLetter)) {
      for (std::size_t i = 0; i < kMonths.size(); ++i) {
        if (equalsIgnoringCase(token, kMonths[i])) {
          month = static_cast<int>(i) + 1;
        }
      }
    } else if (token.find(':') != std::string_view::npos) {
      // Rejects a second time as well as an unreadable one.
      if (seconds || !(seconds = timeOfDay(token))) {
        return std::nullopt;
      }
    } else if (const auto value = number(token)) {
      numbers.push_back(*value);
    } else {
      return std::nullopt;
    }
  }
  // Exactly two numbers must remain, the day and then the year: "Tuesday, 05-Mar-24 10:00:00 GMT"
  // leaves 5 and 24.
  if (month == 0 || !seconds || numbers.size() != 2) {
    return std::nullopt;
  }
  int year = numbers[1];
  // Two-digit years from 70 up belong to the 1900s, the rest to the 2000s: 24 becomes 2024, 94
  // becomes 1994.
  if (year < 100) {
    year += year < 70 ? 2000 : 1900;
  }
  const std::chrono::year_month_day date{
      std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
      std::chrono::day(static_cast<unsigned>(numbers[0]))};
  // Catches days the month does not have, such as 30 February.
  if (!date.ok()) {
    return std::nullopt;
  }
  return std::chrono::sys_days(date) + std::chrono::seconds(*seconds);
}

} // namespace

Verdict classify(RequestKind kind, int status) {
  if (status >= 200 && status <= 299) {
    return Verdict::success;
  }
  if (status == 0 || (status >= 500 && status <= 599)) {
    return Verdict::transient;
  }
  if (status == 429 || status == 418 || status == 432 ||
      (status == 403 && kind == RequestKind::albumPage)) {
    return Verdict::throttled;
  }
  // Redirects end here too: a 302 that reaches this function is not tried again.
  return Verdict::permanent;
}

namespace {

// What went wrong, in the window's words (UTF-8) and in English.
struct ErrorWords {
  DWORD error;
  std::string_view chinese;
  std::string_view english;
};

constexpr ErrorWords kErrorWords[] = {
    {ERROR_WINHTTP_TIMEOUT, "超时", "timed out"},
    {ERROR_WINHTTP_NAME_NOT_RESOLVED, "无法解析主机名",
     "could not resolve the host name"},
    {ERROR_WINHTTP_CANNOT_CONNECT, "无法连接", "could not connect"},
    {ERROR_WINHTTP_CONNECTION_ERROR, "连接中断", "the connection broke off"},
    {ERROR_WINHTTP_INVALID_SERVER_RESPONSE, "无效的服务器响应",
     "the server's reply could not be read"},
    {ERROR_WINHTTP_SECURE_FAILURE, "安全连接失败",
     "the secure connection failed"},
    {ERROR_WINHTTP_OPERATION_CANCELLED, "已取消", "cancelled"},
    {kErrorBodyCutShort, "数据不完整", "the reply was cut short"},
    {kErrorNotAPhoto, "不是图片", "not a photo"},
    {kErrorBadAddress, "地址无效", "not a usable address"},
    {kErrorReplyTooLarge, "响应过大", "the reply is too large"},
};

// "<words> (<code>)" in UTF-8; codes past 16 bits are the program's own and
// read better in hex.
std::string wordsWithCode(int status, DWORD error, bool english) {
  if (status != 0) {
    return "HTTP " + std::to_string(status);
  }
  if (error == 0) {
    return english ? "no reply" : "无响应";
  }
  std::string_view what = english ? "network error" : "网络错误";
  for (const ErrorWords &words : kErrorWords) {
    if (words.error == error) {
      what = english ? words.english : words.chinese;
    }
  }
  char code[16];
  std::snprintf(code, sizeof code, error > 0xFFFF ? "0x%08X" : "%u",
                static_cast<unsigned>(error));
  return std::string(what) + " (" + code + ")";
}

} // namespace

std::string outcomeText(int status, DWORD error) {
  return platform::programText(wordsWithCode(status, error, false));
}

std::string englishOutcomeText(int status, DWORD error) {
  return wordsWithCode(status, error, true);
}

int triesFor(RequestKind kind) {
  switch (kind) {
  case RequestKind::photo:
  case RequestKind::poll:
    return kPhotoTries;
  case RequestKind::oneShot:
    return 1;
  case RequestKind::albumPage:
  case RequestKind::sitePage:
    break;
  }
  return kPageTries;
}

JitterSource defaultJitter() {
  struct Shared {
    std::mutex mutex;
    std::mt19937_64 generator{std::random_device{}()}; // guarded by mutex
  };
  // Static, so every returned source draws from the same generator and the lambda needs no capture
  // to outlive this call.
  static Shared shared;
  return [] {
    std::lock_guard lock(shared.mutex);
    const double value =
        std::uniform_real_distribution<double>(0.0, 1.0)(shared.generator);
    // Rounding in the distribution can produce exactly 1.0; this keeps the value below it.
    return std::min(value, std::nextafter(1.0, 0.0));
  };
}

DWORD throttleWaitMs(int streak, std::optional<DWORD> retryAfterMs,
                     double jitter) {
  return backoffMs(kThrottleBaseMs, kThrottleMaxMs, streak, retryAfterMs,
                   jitter);
}

DWORD retryWaitMs(int failures, std::optional<DWORD> retryAfterMs,
                  double jitter) {
  return backoffMs(kRetryBaseMs, kRetryMaxMs, failures, retryAfterMs, jitter);
}

std::optional<DWORD>
parseRetryAfter(std::string_view value,
                std::chrono::system_clock::time_point now) {
  const std::string_view text = trimmed(value);
  if (text.empty()) {
    return std::nullopt;
  }
  if (std::all_of(text.begin(), text.end(), isDigit)) {
    double seconds = 0;
    for (const char c : text) {
      // The limit keeps a long row of digits finite. "120" runs through 1, 12 and 120 and gives
      // 120000 ms, while anything at the limit ends as the largest DWORD.
      seconds = std::min(seconds * 10 + (c - '0'), 1e10);
    }
    return clampedMs(seconds * 1000);
  }
  const auto date = httpDate(text);
  if (!date) {
    return std::nullopt;
  }
  const auto wait =
      std::chrono::duration_cast<std::chrono::milliseconds>(*date - now);
  // A date already past gives a negative count, which clampedMs() turns into 0.
  return clampedMs(static_cast<double>(wait.count()));
}

std::string throttleStatusText(DWORD remainingMs) {
  // Rounds up without adding first, which could overflow near the largest DWORD: 2000 gives 2,
  // 2001 gives 3.
  const DWORD seconds = remainingMs / 1000 + (remainingMs % 1000 != 0 ? 1 : 0);
  return platform::programText("状态:请求受限,等待 " + std::to_string(seconds) +
                               " 秒");
}

} // namespace fotoloom
