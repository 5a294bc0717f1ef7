// The program's text conversions over the system's converters.
#include <climits>

#include "platform/codepage.h"

namespace platform {
namespace {

// Named outright instead of CP_ACP, so the result doesn't depend on the system's active code page.
constexpr UINT kProgramCodePage = 936;

std::u16string toWide(UINT codePage, std::string_view bytes) {
  // The call treats a count of 0 as an error and takes an int, so both cases end here with an
  // empty result.
  if (bytes.empty() || bytes.size() > INT_MAX)
    return {};
  const int count = static_cast<int>(bytes.size());
  const int units =
      MultiByteToWideChar(codePage, 0, bytes.data(), count, nullptr, 0);
  // A failed size query returns 0 and so gives an empty string. The explicit count means that no
  // terminator is counted or written.
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  if (units > 0)
    MultiByteToWideChar(codePage, 0, bytes.data(), count, wide.data(), units);
  return wide;
}

std::string fromWide(UINT codePage, std::u16string_view wide) {
  if (wide.empty() || wide.size() > INT_MAX)
    return {};
  const int count = static_cast<int>(wide.size());
  // The last two arguments have to be null for CP_UTF8, which refuses them otherwise; for 936 null
  // selects the system's default character.
  const int size = WideCharToMultiByte(codePage, 0, wide.data(), count, nullptr,
                                       0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  if (size > 0)
    WideCharToMultiByte(codePage, 0, wide.data(), count, bytes.data(), size,
                        nullptr, nullptr);
  return bytes;
}

} // namespace

std::string programText(std::string_view utf8) {
  // No call converts between two byte encodings directly, so the text goes through UTF-16.
  return fromWide(kProgramCodePage, toWide(CP_UTF8, utf8));
}

std::string programText(std::u16string_view wide) {
  return fromWide(kProgramCodePage, wide);
}

std::string utf8Text(std::string_view program) {
  return fromWide(CP_UTF8, toWide(kProgramCodePage, program));
}

std::u16string wideText(std::string_view program) {
  return toWide(kProgramCodePage, program);
}

std::u16string wideFromUtf8(std::string_view utf8) {
  return toWide(CP_UTF8, utf8);
}

std::string utf8Text(std::u16string_view wide) {
  return fromWide(CP_UTF8, wide);
}

} // namespace platform
