#include "app/win32/window_text.h"

#include "platform/codepage.h"

namespace fotoloom {

namespace {

// The W calls' UTF-16 is wchar_t, the platform's char16_t: the same units.
std::wstring systemWide(std::u16string_view wide) {
  return {wide.begin(), wide.end()};
}

std::u16string platformWide(std::wstring_view wide) {
  return {wide.begin(), wide.end()};
}

} // namespace

std::wstring windowText(std::string_view program) {
  return systemWide(platform::wideText(program));
}

std::wstring windowTextFromUtf8(std::string_view utf8) {
  return systemWide(platform::wideFromUtf8(utf8));
}

std::string programFromWindow(std::wstring_view wide) {
  return platform::programText(platformWide(wide));
}

std::string utf8FromWindow(std::wstring_view wide) {
  return platform::utf8Text(platformWide(wide));
}

} // namespace fotoloom
