#include "json/text_convert.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/codepage.h"

namespace fotoloom {
namespace {

constexpr UINT kProgramCodePage = 936;
constexpr std::size_t kMaxUnits = std::numeric_limits<int>::max();

// Converts bytes that MultiByteToWideChar must see into `out`; the number of
// units written, or -1 on failure.
int convertRun(std::string_view bytes, char16_t *out) {
  if (bytes.empty())
    return 0;
  const int count = static_cast<int>(bytes.size());
  const int units =
      MultiByteToWideChar(kProgramCodePage, 0, bytes.data(), count, out, count);
  return units > 0 ? units : -1;
}

std::uint64_t loadWord(const unsigned char *bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

bool isLeadByte(unsigned char b) { return b >= 0x81 && b <= 0xFE; }
bool isTrailByte(unsigned char b) {
  return b >= 0x40 && b <= 0xFE && b != 0x7F;
}

} // namespace

std::u16string toUtf16(std::string_view programText) {
  programText = untilNul(programText);
  if (programText.empty() || programText.size() > kMaxUnits)
    return {};
  // Every byte gives at most one unit, so one pass into a buffer of that
  // size gives what asking for the length first would. ASCII bytes are
  // their own units in code page 936, and a run of complete two-byte
  // characters converts alike on its own or within the whole text, so only
  // those runs go through the code-page call; from the first byte that is
  // neither, the rest goes through it in one piece.
  std::u16string wide(programText.size(), u'\0');
  const auto *bytes =
      reinterpret_cast<const unsigned char *>(programText.data());
  const std::size_t n = programText.size();
  std::size_t p = 0;
  std::size_t written = 0;
  while (p < n) {
    std::size_t asciiEnd = p;
    while (asciiEnd + 8 <= n &&
           (loadWord(bytes + asciiEnd) & 0x8080808080808080ull) == 0)
      asciiEnd += 8;
    while (asciiEnd < n && bytes[asciiEnd] < 0x80)
      ++asciiEnd;
    char16_t *out = wide.data() + written;
    for (std::size_t k = p; k < asciiEnd; ++k)
      *out++ = static_cast<char16_t>(bytes[k]);
    written += asciiEnd - p;
    p = asciiEnd;
    const std::size_t runStart = p;
    while (p + 1 < n && isLeadByte(bytes[p]) && isTrailByte(bytes[p + 1]))
      p += 2;
    const bool rest = p < n && bytes[p] >= 0x80;
    if (rest)
      p = n;
    const int units = convertRun(programText.substr(runStart, p - runStart),
                                 wide.data() + written);
    if (units < 0)
      return {};
    written += static_cast<std::size_t>(units);
  }
  wide.resize(written);
  return wide;
}

std::string fromUtf16(std::u16string_view text) {
  text = untilNul(text);
  if (text.empty() || text.size() > kMaxUnits / 2)
    return {};
  const int unitCount = static_cast<int>(text.size());
  // At most two bytes per unit.
  std::string bytes(text.size() * 2, '\0');
  const int written = WideCharToMultiByte(
      kProgramCodePage, 0, text.data(), unitCount, bytes.data(),
      static_cast<int>(bytes.size()), nullptr, nullptr);
  if (written <= 0)
    return {};
  bytes.resize(static_cast<std::size_t>(written));
  return bytes;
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
