// QtMainWindow: the MainWindow operations over the Qt form, callable from
// any thread.
#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "app/cross_thread_window.h"
#include "app/qt/main_form.h"

namespace fotoloom {

// How program text and UTF-16 cross to the Qt form: as QString, UTF-16
// inside.
//
// Threads: any thread.
struct QtFormParts {
  using Form = MainForm;
  using Text = QString;
  static QString text(std::string_view program);
  static QString text(std::u16string_view wide);
  static std::string program(const QString &text);
  static std::u16string utf16(const QString &text) {
    return text.toStdU16String();
  }
};

extern template class CrossThreadWindow<QtFormParts>;

// The window as CrossThreadWindow describes it, over MainForm; the form's
// wake-up is a queued invocation on the GUI thread.
//
// Threads: as CrossThreadWindow.
class QtMainWindow final : public CrossThreadWindow<QtFormParts> {
public:
  using CrossThreadWindow::CrossThreadWindow;
};

} // namespace fotoloom
