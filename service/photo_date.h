// The date a photo was posted, as the service's replies give it: a photo's
// "timestamp" (Unix seconds, a number or a text of one) or its
// "created_at" ("2016-05-01" or "2016-05-01 12:30:00"), else its album's
// "created_at". Texts without a zone are the service's time, China's
// (UTC+8), and so is the day a name shows.
//
// Thread-safe: keeps no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fotoloom {

class JsonDocument;

// Unix seconds of a "YYYY-MM-DD" or "YYYY-MM-DD HH:MM[:SS]" text ("T" for
// the space too) in China's time; nothing for any other text or a date
// before 1970.
std::optional<std::int64_t> parseServiceDate(std::string_view text);

// The date of the photo at `photo` of `reply` ("" for the root): its
// timestamp, else its created_at; nothing when it has neither in a form
// above.
std::optional<std::int64_t> photoDateAt(const JsonDocument &reply,
                                        std::string_view photo);

// "YYYY-MM-DD" of `unixSeconds` in China's time.
std::string serviceDay(std::int64_t unixSeconds);

// "YYYY-MM-DDTHH:MM:SS+08:00" of `unixSeconds`, as XMP writes dates.
std::string serviceDateTime(std::int64_t unixSeconds);

} // namespace fotoloom
