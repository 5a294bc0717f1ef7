#include "testing/environment.h"

#include <stdlib.h>
#include <windows.h>

#include <string>
#include <string_view>

namespace fotoloom::testing {

namespace {

std::wstring wideOfUtf8(std::string_view utf8) {
  const int length = ::MultiByteToWideChar(
      CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                        wide.data(), length);
  return wide;
}

} // namespace

// _wputenv_s changes the C runtime's copies, which std::getenv reads, and
// the process's own, which children inherit; the wide form, so that a value
// outside the ANSI code page (a folder name with an emoji) reaches the W calls
// whole.
void setEnvironment(const char *name, const char *value) {
  _wputenv_s(wideOfUtf8(name).c_str(), wideOfUtf8(value).c_str());
}

// An empty value removes the variable.
void unsetEnvironment(const char *name) {
  _wputenv_s(wideOfUtf8(name).c_str(), L"");
}

const char *userStateVariable() { return "LOCALAPPDATA"; }

const char *userConfigVariable() { return "APPDATA"; }

} // namespace fotoloom::testing
