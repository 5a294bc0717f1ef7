// Win32MainWindow: the MainWindow operations over the Win32 form, callable
// from any thread.
#pragma once

#include <string>
#include <string_view>

#include "app/cross_thread_window.h"
#include "app/win32/win32_form.h"

namespace fotoloom {

// The Win32 form's text is the W calls' UTF-16, held as std::wstring.
//
// Threads: any thread.
struct Win32FormParts {
  using Form = Win32Form;
  using Text = std::wstring;
  static std::wstring text(std::string_view program);
  static std::wstring text(std::u16string_view wide) {
    return {wide.begin(), wide.end()};
  }
  static std::string program(const std::wstring &text);
  static std::u16string utf16(const std::wstring &text) {
    return {text.begin(), text.end()};
  }
};

extern template class CrossThreadWindow<Win32FormParts>;

// The window as CrossThreadWindow describes it, over Win32Form, whose
// wake-up is a message posted to the window's thread. The form's handle()
// is null once the window has been destroyed.
//
// Threads: as CrossThreadWindow.
class Win32MainWindow final : public CrossThreadWindow<Win32FormParts> {
public:
  using CrossThreadWindow::CrossThreadWindow;
};

} // namespace fotoloom
