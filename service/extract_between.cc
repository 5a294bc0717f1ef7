#include "service/extract_between.h"

#include <cstddef>

#include "platform/codepage.h"

namespace fotoloom {
namespace {

constexpr std::ptrdiff_t kNotFound = -1;

// Finds markers in one text at character boundaries. Positions are 1-based
// byte positions. The searches of one extraction start at non-decreasing
// positions, so the boundary walk resumes where the previous search started
// instead of at the beginning of the text.
class MarkerSearch {
public:
  explicit MarkerSearch(std::string_view text) : text_(text) {}

  // The first position at or after `from` where `marker` begins on a
  // character boundary, or kNotFound.
  std::ptrdiff_t find(std::string_view marker, std::ptrdiff_t from) {
    const auto size = static_cast<std::ptrdiff_t>(text_.size());
    if (from < 1 || from > size) {
      return kNotFound;
    }
    if (marker.empty()) {
      return 1;
    }
    // Walk whole characters up to the search position.
    std::ptrdiff_t i = from >= from_ ? start_ : 0;
    while (i < from - 1) {
      i += charLength(i);
    }
    from_ = from;
    start_ = i;
    for (; i < size; i += charLength(i)) {
      if (text_.substr(static_cast<std::size_t>(i)).starts_with(marker)) {
        return i + 1;
      }
    }
    return kNotFound;
  }

private:
  std::ptrdiff_t charLength(std::ptrdiff_t i) const {
    return platform::programCharLength(
        static_cast<unsigned char>(text_[static_cast<std::size_t>(i)]));
  }

  std::string_view text_;
  // The previous search's start and the first character boundary at or
  // after it (0-based).
  std::ptrdiff_t from_ = 1;
  std::ptrdiff_t start_ = 0;
};

// The bytes from 1-based `position` for `count` bytes; empty when the
// position lies outside the text or the count is not positive.
std::string piece(std::string_view text, std::ptrdiff_t position,
                  std::ptrdiff_t count) {
  if (position < 1 || position > static_cast<std::ptrdiff_t>(text.size()) ||
      count <= 0) {
    return {};
  }
  return std::string(text.substr(static_cast<std::size_t>(position - 1),
                                 static_cast<std::size_t>(count)));
}

} // namespace

std::string extractBetween(std::string_view text, std::string_view startMarker,
                           std::string_view endMarker,
                           std::vector<std::string> &matches, bool allMatches) {
  matches.clear();
  const auto ls = static_cast<std::ptrdiff_t>(startMarker.size());
  const auto le = static_cast<std::ptrdiff_t>(endMarker.size());
  MarkerSearch search(text);
  std::ptrdiff_t last = 0;
  std::ptrdiff_t s = search.find(startMarker, 1);
  while (s != kNotFound && s > last) {
    const std::ptrdiff_t e = search.find(endMarker, s + ls);
    if (e <= s) {
      break;
    }
    const std::ptrdiff_t n = search.find(startMarker, s + ls);
    if (n > s && n < e) {
      s = n;
    }
    matches.push_back(piece(text, s + ls, e - (s + ls)));
    last = e;
    if (!allMatches) {
      break;
    }
    s = search.find(startMarker, e + le);
  }
  return matches.empty() ? std::string() : matches.front();
}

std::string extractBetween(std::string_view text, std::string_view startMarker,
                           std::string_view endMarker) {
  std::vector<std::string> matches;
  return extractBetween(text, startMarker, endMarker, matches, false);
}

std::u16string extractBetweenW(std::u16string_view text,
                               std::u16string_view startMarker,
                               std::u16string_view endMarker) {
  std::size_t from = text.find(startMarker);
  if (from == std::u16string_view::npos) {
    return {};
  }
  from += startMarker.size();
  const std::size_t to = text.find(endMarker, from);
  if (to == std::u16string_view::npos) {
    return {};
  }
  const std::size_t again = text.find(startMarker, from);
  if (again < to) {
    from = again + startMarker.size();
  }
  return from < to ? std::u16string(text.substr(from, to - from))
                   : std::u16string();
}

} // namespace fotoloom
