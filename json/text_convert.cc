#include "json/text_convert.h"

#include <cstdint>
#include <cstring>

#include "platform/codepage.h"

namespace fotoloom {

std::u16string toUtf16(std::string_view programText) {
  return platform::wideText(untilNul(programText));
}

std::string fromUtf16(std::u16string_view text) {
  return platform::programText(untilNul(text));
}

std::string fromUtf16(NodeText text) {
  if (!text.narrow)
    return fromUtf16(std::u16string_view(text.units(), text.length));
  // ASCII is its own program text.
  const unsigned char *bytes = text.bytes();
  bool ascii = true;
  for (std::size_t i = 0; i < text.length && ascii; ++i)
    ascii = bytes[i] < 0x80;
  if (ascii)
    return std::string(reinterpret_cast<const char *>(bytes), text.length);
  return fromUtf16(text.wide());
}

Utf16Bytes utf16Bytes(NodeText text) {
  if (!text.narrow)
    return utf16Bytes(std::u16string_view(text.units(), text.length));
  Utf16Bytes bytes((text.length + 1) * sizeof(char16_t), 0);
  // Little-endian: each byte is the low half of its unit.
  for (std::size_t i = 0; i < text.length; ++i)
    bytes[2 * i] = text.bytes()[i];
  return bytes;
}

std::u16string_view untilNul(std::u16string_view text) {
  // Four units a word: long texts (a whole serialized document) are
  // searched at memory speed.
  std::size_t i = 0;
  for (; i + 4 <= text.size(); i += 4) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + i, sizeof word);
    if (((word - 0x0001000100010001) & ~word & 0x8000800080008000) != 0)
      break;
  }
  for (; i < text.size(); ++i)
    if (text[i] == u'\0')
      return text.substr(0, i);
  return text;
}

Utf16Bytes utf16Bytes(std::u16string_view text) {
  text = untilNul(text);
  // The terminator is written by hand so that the bytes are copied once,
  // not zeroed first.
  Utf16Bytes bytes;
  bytes.reserve((text.size() + 1) * sizeof(char16_t));
  const auto *units = reinterpret_cast<const std::uint8_t *>(text.data());
  bytes.insert(bytes.end(), units, units + text.size() * sizeof(char16_t));
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

} // namespace fotoloom
