/*
 * Converts text between a code page, UTF-16 and UTF-8 by calling the platform converter twice:
 * once without an output buffer to learn the size, then again to fill a buffer of that size. UTF-8
 * reaches the local code page by way of UTF-16, since each platform call has wide characters on
 * one side. Both functions that return a string cut it at the first zero byte through a shared
 * helper, while toWideText keeps zeros inside its input.
 */
#include "http/text_conversion.h"

#include <cstring>

#include "platform/codepage.h"

namespace fotoloom {
namespace {

// The search is bounded by the buffer size because the converter, given an explicit count, adds no
// terminator of its own.
std::string upToZero(const std::vector<char> &buffer) {
  const char *data = buffer.data();
  return std::string(data, strnlen(data, buffer.size()));
}

} // namespace

std::vector<std::uint8_t> toWideText(std::string_view text, int &length,
                                     UINT codePage) {
  if (text.empty())
    return {};
  // The count includes the terminator, so the result carries one too.
  const std::string terminated(text);
  const int count = static_cast<int>(terminated.size()) + 1;
  const int units =
      MultiByteToWideChar(codePage, 0, terminated.c_str(), count, nullptr, 0);
  // Returning here leaves length untouched, just as for empty text, so callers should set it
  // beforehand.
  if (units <= 0)
    return {};
  std::vector<WCHAR> wide(static_cast<std::size_t>(units), 0);
  const int converted = MultiByteToWideChar(codePage, 0, terminated.c_str(),
                                            count, wide.data(), units);
  length = converted - 1;
  std::vector<std::uint8_t> bytes(wide.size() * sizeof(WCHAR));
  std::memcpy(bytes.data(), wide.data(), bytes.size());
  return bytes;
}

std::string fromWideText(std::span<const std::uint8_t> wide, UINT codePage) {
  // Integer division drops an odd byte: 5 bytes give 2 units.
  const std::size_t units = wide.size() / sizeof(WCHAR);
  if (units == 0)
    return {};
  std::vector<WCHAR> text(units);
  // Copied instead of cast, because a byte span need not be aligned for WCHAR.
  std::memcpy(text.data(), wide.data(), units * sizeof(WCHAR));
  const int count = static_cast<int>(units);
  const int size = WideCharToMultiByte(codePage, 0, text.data(), count, nullptr,
                                       0, nullptr, nullptr);
  if (size <= 0)
    return {};
  std::vector<char> buffer(static_cast<std::size_t>(size), 0);
  WideCharToMultiByte(codePage, 0, text.data(), count, buffer.data(), size,
                      nullptr, nullptr);
  return upToZero(buffer);
}

std::string utf8ToLocalText(std::span<const std::uint8_t> utf8, UINT codePage) {
  if (utf8.empty())
    return {};
  const auto *data = reinterpret_cast<const char *>(utf8.data());
  const int count = static_cast<int>(utf8.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, data, count, nullptr, 0);
  if (units <= 0)
    return {};
  std::vector<WCHAR> wide(static_cast<std::size_t>(units), 0);
  const int converted =
      MultiByteToWideChar(CP_UTF8, 0, data, count, wide.data(), units);
  if (converted <= 0)
    return {};
  const int size = WideCharToMultiByte(codePage, 0, wide.data(), converted,
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0)
    return {};
  std::vector<char> buffer(static_cast<std::size_t>(size), 0);
  WideCharToMultiByte(codePage, 0, wide.data(), converted, buffer.data(), size,
                      nullptr, nullptr);
  return upToZero(buffer);
}

} // namespace fotoloom
