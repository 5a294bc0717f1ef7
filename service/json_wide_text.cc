/*
 * Fetches a document string as raw UTF-16 bytes and joins them into units, ending at the first
 * NUL.
 */
#include "service/json_wide_text.h"

#include <cstddef>

#include "platform/codepage.h"

namespace fotoloom {

std::u16string wideStringAt(const JsonDocument &document,
                            std::string_view path) {
  const Utf16Bytes bytes = document.getStringW(platform::wideText(path));
  std::u16string text;
  text.reserve(bytes.size() / 2);
  // Pairs are low byte first; an odd last byte is dropped.
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
    if (unit == u'\0') {
      break;
    }
    text += unit;
  }
  return text;
}

} // namespace fotoloom
