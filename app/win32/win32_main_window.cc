#include "app/win32/win32_main_window.h"

#include "app/win32/window_text.h"

namespace fotoloom {

std::wstring Win32FormParts::text(std::string_view program) {
  return windowText(program);
}

std::string Win32FormParts::program(const std::wstring &text) {
  return programFromWindow(text);
}

template class CrossThreadWindow<Win32FormParts>;

} // namespace fotoloom
