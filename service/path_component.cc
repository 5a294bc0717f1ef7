#include "service/path_component.h"

#include <algorithm>
#include <cstddef>

#include "platform/codepage.h"

namespace fotoloom {
namespace {

constexpr char kReplacement = '_';

bool refusedInNames(unsigned char c) {
  if (c < 0x20) {
    return true;
  }
  switch (c) {
  case '\\':
  case '/':
  case '<':
  case '>':
  case ':':
  case '"':
  case '|':
  case '?':
  case '*':
    return true;
  default:
    return false;
  }
}

} // namespace

std::string toPathComponent(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const auto length = std::min<std::size_t>(
        static_cast<std::size_t>(platform::programCharLength(lead)),
        text.size() - i);
    if (length == 1 && refusedInNames(lead)) {
      result += kReplacement;
    } else {
      result.append(text.substr(i, length));
    }
    i += length;
  }
  if (!result.empty() && result.find_first_not_of(". ") == std::string::npos) {
    return std::string(1, kReplacement);
  }
  return result;
}

} // namespace fotoloom
