/*
 * Folds case and trims blanks byte by byte for ASCII alone, without the locale, so bytes from 0x80
 * up compare exactly and pass through unchanged. The trimming functions return views into the
 * caller's text, which must outlive them.
 */
#include "http/header_text.h"

namespace fotoloom {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool isBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

std::size_t findNoCase(std::string_view text, std::string_view needle,
                       std::size_t from) {
  // An empty needle matches at `from` itself, provided that is not past the end.
  if (needle.size() > text.size())
    return std::string_view::npos;
  for (std::size_t i = from; i + needle.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < needle.size() && lower(text[i + k]) == lower(needle[k]))
      ++k;
    if (k == needle.size())
      return i;
  }
  return std::string_view::npos;
}

std::string lowerAscii(std::string_view text) {
  std::string out(text);
  for (char &c : out)
    c = lower(c);
  return out;
}

std::string_view trimLeadingBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front()))
    text.remove_prefix(1);
  return text;
}

std::string_view trimBlanks(std::string_view text) {
  text = trimLeadingBlanks(text);
  while (!text.empty() && isBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

} // namespace fotoloom
