#include "json/text_convert.h"

#include <cstring>
#include <limits>

#include "platform/codepage.h"

namespace fotoloom {
namespace {

constexpr UINT kProgramCodePage = 936;
constexpr std::size_t kMaxUnits = std::numeric_limits<int>::max();

} // namespace

std::u16string toUtf16(std::string_view programText) {
  programText = untilNul(programText);
  if (programText.empty() || programText.size() > kMaxUnits)
    return {};
  const int byteCount = static_cast<int>(programText.size());
  // Every byte gives at most one unit, so one pass into a buffer of that
  // size gives what asking for the length first would.
  std::u16string wide(programText.size(), u'\0');
  const int units = MultiByteToWideChar(kProgramCodePage, 0, programText.data(),
                                        byteCount, wide.data(), byteCount);
  if (units <= 0)
    return {};
  wide.resize(static_cast<std::size_t>(units));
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

Utf16Bytes utf16Bytes(std::u16string_view text) {
  text = untilNul(text);
  Utf16Bytes bytes((text.size() + 1) * sizeof(char16_t), 0);
  if (!text.empty())
    std::memcpy(bytes.data(), text.data(), text.size() * sizeof(char16_t));
  return bytes;
}

} // namespace fotoloom
