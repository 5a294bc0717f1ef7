/*
 * Converts text between UTF-16 and either code page 936 or UTF-8. The public functions only choose
 * the code page; two helpers call the system twice, first to measure and then to fill. Empty input
 * or a failed measurement gives an empty string.
 */
#include "app/win32/window_text.h"

#include <windows.h>

namespace fotoloom {

namespace {

constexpr UINT kProgramCodePage = 936;

std::wstring toWide(UINT codePage, std::string_view text) {
  if (text.empty())
    return {};
  // The length is passed because a view need not end in a null; none is then counted in the result
  // either.
  const int count = static_cast<int>(text.size());
  const int needed =
      ::MultiByteToWideChar(codePage, 0, text.data(), count, nullptr, 0);
  if (needed <= 0)
    return {};
  std::wstring wide(static_cast<std::size_t>(needed), L'\0');
  ::MultiByteToWideChar(codePage, 0, text.data(), count, wide.data(), needed);
  return wide;
}

std::string fromWide(UINT codePage, std::wstring_view wide) {
  if (wide.empty())
    return {};
  const int count = static_cast<int>(wide.size());
  // Counts bytes, not characters: 相册 needs 4 in code page 936 and 6 in UTF-8.
  const int needed = ::WideCharToMultiByte(codePage, 0, wide.data(), count,
                                           nullptr, 0, nullptr, nullptr);
  if (needed <= 0)
    return {};
  std::string text(static_cast<std::size_t>(needed), '\0');
  ::WideCharToMultiByte(codePage, 0, wide.data(), count, text.data(), needed,
                        nullptr, nullptr);
  return text;
}
} // namespace

std::wstring windowText(std::string_view program) {
  return toWide(kProgramCodePage, program);
}

std::wstring windowTextFromUtf8(std::string_view utf8) {
  return toWide(CP_UTF8, utf8);
}

std::string programFromWindow(std::wstring_view wide) {
  return fromWide(kProgramCodePage, wide);
}

std::string utf8FromWindow(std::wstring_view wide) {
  return fromWide(CP_UTF8, wide);
}

} // namespace fotoloom
