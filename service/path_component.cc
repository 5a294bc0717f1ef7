#include "service/path_component.h"

#include <cstddef>

#include "platform/codepage.h"

namespace fotoloom {
namespace {

constexpr char kReplacement = '_';

bool refusedInNames(char32_t c) {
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
    // Read as the conversion at the file system reads it: a lead byte
    // without a trail byte after it stands alone, and so does the next byte.
    const std::size_t length = platform::programCharLengthAt(text.substr(i));
    const auto lead = static_cast<unsigned char>(text[i]);
    if (length == 2) {
      result.append(text.substr(i, 2));
    } else if (refusedInNames(lead) || platform::programCharLength(lead) == 2) {
      // A lone lead byte converts to "?", and at the end of a name it would
      // take the separator that follows as its second byte.
      result += kReplacement;
    } else {
      result += static_cast<char>(lead);
    }
    i += length;
  }
  if (!result.empty() && result.find_first_not_of(". ") == std::string::npos) {
    return std::string(1, kReplacement);
  }
  // Windows drops dots and spaces at the end of a name, so "x .." would be
  // made as "x" and then not found under its own name.
  for (auto end = result.rbegin();
       end != result.rend() && (*end == '.' || *end == ' '); ++end)
    *end = kReplacement;
  return result;
}

std::u16string toPathComponentW(std::u16string_view text) {
  std::u16string result;
  result.reserve(text.size());
  for (const char16_t unit : text) {
    result += refusedInNames(unit) ? char16_t{kReplacement} : unit;
  }
  if (!result.empty() &&
      result.find_first_not_of(u". ") == std::u16string::npos) {
    return std::u16string(1, kReplacement);
  }
  for (auto end = result.rbegin();
       end != result.rend() && (*end == u'.' || *end == u' '); ++end)
    *end = kReplacement;
  return result;
}

} // namespace fotoloom
