/*
 * Builds and shows the main window, then hands the thread to Qt's event loop. loadMainWindow must
 * come first, as runMessageLoop returns at once without a window; the timers set at load fire only
 * while events are processed.
 */
#include "app/qt/qt_user_interface.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fotoloom {

namespace {

// A positive number of milliseconds from the environment, else -1.
int millisecondsFrom(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr || *value == '\0')
    return -1;
  char *end = nullptr;
  const long ms = std::strtol(value, &end, 10);
  // Trailing text ("700ms"), zero, negatives and 86400000 or more give -1, so the cast to int
  // cannot overflow. A number too large for long comes back as LONG_MAX and fails the same bound.
  return *end == '\0' && ms > 0 && ms < 24L * 3600 * 1000 ? static_cast<int>(ms)
                                                          : -1;
}

void saveScreenshot(QWidget *form, const QString &path) {
  if (form->grab().save(path, "PNG")) {
    std::printf("screenshot: %s\n", path.toLocal8Bit().constData());
  } else {
    std::fprintf(stderr, "cannot save the screenshot to %s\n",
                 path.toLocal8Bit().constData());
  }
  std::fflush(stdout);
}

} // namespace

QtUserInterface::QtUserInterface() = default;

QtUserInterface::~QtUserInterface() = default;

void QtUserInterface::loadMainWindow(WindowEvents &events) {
  window_ = std::make_unique<QtMainWindow>(events);
  MainForm *form = window_->form();
  form->show();

  const int quitAfter = millisecondsFrom("FOTOLOOM_QUIT_AFTER_MS");
  const char *screenshot = std::getenv("FOTOLOOM_SCREENSHOT");
  const QString shotPath = screenshot != nullptr && *screenshot != '\0'
                               ? QString::fromLocal8Bit(screenshot)
                               : QString();
  if (quitAfter > 0) {
    // With form as context, the timer is dropped if the form is destroyed first, so the captured
    // pointer stays valid.
    QTimer::singleShot(quitAfter, form, [form, shotPath] {
      if (!shotPath.isEmpty())
        saveScreenshot(form, shotPath);
      form->close();
    });
  } else if (!shotPath.isEmpty()) {
    QTimer::singleShot(2000, form,
                       [form, shotPath] { saveScreenshot(form, shotPath); });
  }
}

void QtUserInterface::runMessageLoop() {
  if (window_)
    QApplication::exec();
}

} // namespace fotoloom
