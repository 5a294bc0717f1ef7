/*
 * Rewrites NUL escapes in place, in one pass over the backslashes of the JSON text.
 */
#include "service/name_nuls.h"

#include <cctype>
#include <cstddef>
#include <string_view>

namespace fotoloom {
namespace {

// Whether the backslash at `at` starts an escape rather than ends one.
bool startsEscape(std::string_view json, std::size_t at) {
  std::size_t before = 0;
  while (before < at && json[at - 1 - before] == '\\') {
    ++before;
  }
  return before % 2 == 0;
}

bool isEscapeOf(std::string_view json, std::size_t at, std::string_view hex) {
  if (json.size() - at < 2 + hex.size() || json[at + 1] != 'u') {
    return false;
  }
  for (std::size_t i = 0; i < hex.size(); ++i) {
    const auto c = static_cast<unsigned char>(json[at + 2 + i]);
    if (std::tolower(c) != hex[i]) {
      return false;
    }
  }
  return true;
}

} // namespace

void keepNulsInNames(std::string &json) {
  for (std::size_t at = json.find('\\'); at != std::string::npos;
       at = json.find('\\', at + 1)) {
    if (!startsEscape(json, at)) {
      continue;
    }
    if (isEscapeOf(json, at, "fdd0")) {
      // Tested before the NUL case, and each escape is rewritten once, so a new fdd0 is not turned
      // into fffd. Four digits replace four, which keeps `at` valid.
      json.replace(at + 2, 4, "fffd");
    } else if (isEscapeOf(json, at, "0000")) {
      json.replace(at + 2, 4, "fdd0");
    }
  }
}

} // namespace fotoloom
