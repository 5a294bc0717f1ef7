/*
 * Converts the service's date texts to Unix seconds and back by plain arithmetic. photoDateAt
 * prefers a positive timestamp and otherwise hands the created_at text to parseServiceDate, which
 * checks the fields before daysFromCivil counts the days. serviceDay runs that day count
 * backwards, and serviceDateTime adds the clock time to it. The eight-hour offset is subtracted on
 * reading and added on writing, so both directions must share one constant.
 */
#include "service/photo_date.h"

#include <charconv>
#include <system_error>

#include "json/json_document.h"

namespace fotoloom {
namespace {

constexpr std::int64_t kChinaOffsetSeconds = 8 * 3600;
constexpr std::int64_t kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's
// days_from_civil).
std::int64_t daysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  // Years counted from March have the leap day last, so it shifts no other month. 2016-05-01 gives
  // era 5, year 16, day 61 of that year and day 5905 of the era: 5 * 146097 + 5905 - 719468 =
  // 16922.
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto yearOfEra = static_cast<unsigned>(year - era * 400);
  const unsigned dayOfYear =
      (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned dayOfEra =
      yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

bool leapYear(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

unsigned daysInMonth(std::int64_t year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30,
                                       31, 31, 30, 31, 30, 31};
  return month == 2 && leapYear(year) ? 29 : kDays[month - 1];
}

// The number of exactly `digits` digits at `at`, or nothing.
std::optional<unsigned> digitsAt(std::string_view text, std::size_t at,
                                 std::size_t digits) {
  if (at + digits > text.size()) {
    return std::nullopt;
  }
  unsigned value = 0;
  for (std::size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') {
      return std::nullopt;
    }
    value = value * 10 + static_cast<unsigned>(text[i] - '0');
  }
  return value;
}

std::optional<std::int64_t> unixSecondsOf(std::string_view text) {
  std::int64_t value = 0;
  const char *const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The number must fill the whole text: "12x", an empty text and a value too large for 64 bits
  // give nothing.
  if (error != std::errc() || stop != end || value < 0) {
    return std::nullopt;
  }
  return value;
}

} // namespace

std::optional<std::int64_t> parseServiceDate(std::string_view text) {
  const auto year = digitsAt(text, 0, 4);
  const auto month = digitsAt(text, 5, 2);
  const auto day = digitsAt(text, 8, 2);
  // The order matters: `day` has a value only if the text has at least 10 characters, so text[4]
  // and text[7] exist, and the month is known to be 1 to 12 before daysInMonth indexes its table
  // with it.
  if (!year || !month || !day || text[4] != '-' || text[7] != '-' ||
      *month < 1 || *month > 12 || *day < 1 ||
      *day > daysInMonth(*year, *month)) {
    return std::nullopt;
  }
  unsigned hour = 0;
  unsigned minute = 0;
  unsigned second = 0;
  if (text.size() > 10) {
    const auto h = digitsAt(text, 11, 2);
    const auto m = digitsAt(text, 14, 2);
    if ((text[10] != ' ' && text[10] != 'T') || !h || !m || text[13] != ':' ||
        *h > 23 || *m > 59) {
      return std::nullopt;
    }
    hour = *h;
    minute = *m;
    if (text.size() > 16) {
      const auto s = digitsAt(text, 17, 2);
      // Second 60 is accepted and counts as the first second of the next minute. Fractions or a
      // zone after the seconds are refused by the length.
      if (text[16] != ':' || !s || *s > 60 || text.size() != 19) {
        return std::nullopt;
      }
      second = *s;
    } else if (text.size() != 16) {
      return std::nullopt;
    }
  }
  const std::int64_t seconds =
      daysFromCivil(*year, *month, *day) * kSecondsPerDay + hour * 3600 +
      minute * 60 + second - kChinaOffsetSeconds;
  // "1970-01-01" alone is midnight in China, -28800, and gives nothing; 08:00 that day is the
  // earliest time accepted.
  if (seconds < 0) {
    return std::nullopt;
  }
  return seconds;
}

std::optional<std::int64_t> photoDateAt(const JsonDocument &reply,
                                        std::string_view photo) {
  const std::string prefix = photo.empty() ? "" : std::string(photo) + ".";
  const std::string timestamp = prefix + "timestamp";
  if (reply.has(timestamp)) {
    const std::string text = reply.getString(timestamp);
    const std::optional<std::int64_t> seconds =
        text.empty() ? std::optional<std::int64_t>(reply.getInteger(timestamp))
                     : unixSecondsOf(text);
    // A zero, negative or unreadable timestamp falls through to created_at.
    if (seconds && *seconds > 0) {
      return seconds;
    }
  }
  return parseServiceDate(reply.getString(prefix + "created_at"));
}

// Division truncates toward zero, so a negative remainder takes off one more day: -28801 is -1
// after the offset and must land on 1969-12-31.
std::string serviceDay(std::int64_t unixSeconds) {
  // Hinnant's civil_from_days.
  const std::int64_t days =
      (unixSeconds + kChinaOffsetSeconds) / kSecondsPerDay -
      ((unixSeconds + kChinaOffsetSeconds) % kSecondsPerDay < 0) + 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
  // The corrections take out leap days: day 1460, the last of year 3, would otherwise divide to
  // year 4.
  const unsigned yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const unsigned dayOfYear =
      dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const unsigned shifted = (5 * dayOfYear + 2) / 153;
  const unsigned day = dayOfYear - (153 * shifted + 2) / 5 + 1;
  // `shifted` counts from March as 0, so 10 and 11 are January and February, which belong to the
  // next calendar year.
  const unsigned month = shifted < 10 ? shifted + 3 : shifted - 9;
  const std::int64_t year =
      static_cast<std::int64_t>(yearOfEra) + era * 400 + (month <= 2);
  std::string text = std::to_string(year);
  text.insert(0, text.size() < 4 ? 4 - text.size() : 0, '0');
  text += month < 10 ? "-0" : "-";
  text += std::to_string(month);
  text += day < 10 ? "-0" : "-";
  text += std::to_string(day);
  return text;
}

std::string serviceDateTime(std::int64_t unixSeconds) {
  // Adding a day before the second remainder keeps times before 1970 within 0 to 86399.
  const std::int64_t secondOfDay =
      ((unixSeconds + kChinaOffsetSeconds) % kSecondsPerDay + kSecondsPerDay) %
      kSecondsPerDay;
  const auto two = [](std::int64_t value) {
    return std::string(value < 10 ? "0" : "") + std::to_string(value);
  };
  return serviceDay(unixSeconds) + "T" + two(secondOfDay / 3600) + ":" +
         two(secondOfDay / 60 % 60) + ":" + two(secondOfDay % 60) + "+08:00";
}

} // namespace fotoloom
