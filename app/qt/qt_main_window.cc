/*
 * Converts text between the program's encoding, by way of UTF-8, and QString, and holds the
 * explicit instantiation of CrossThreadWindow that the header declares extern.
 */
#include "app/qt/qt_main_window.h"

#include "platform/codepage.h"

namespace fotoloom {

QString QtFormParts::text(std::string_view program) {
  return QString::fromStdString(platform::utf8Text(program));
}

QString QtFormParts::text(std::u16string_view wide) {
  return QString::fromUtf16(wide.data(), static_cast<qsizetype>(wide.size()));
}

std::string QtFormParts::program(const QString &text) {
  return platform::programText(text.toStdString());
}

template class CrossThreadWindow<QtFormParts>;

} // namespace fotoloom
