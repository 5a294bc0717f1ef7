// The program with an autopilot: the real window and the service client,
// driven through sign-in, analysis and the download of one row without
// anybody at the keyboard. The demo uses it when there is no display, the
// benchmark to time the download.
//
// Usage: fotoloom_demo_driver [--profile URL] [--row N] [--size
// 超清|高清|标清|缩略]
//          [--program-folder DIR] [--screenshot PNG] [--open-folder]
//          [--close-after-photos N] [--close-when-file PATH]
// Prints what it saw, then "photos: <folder>", "download_ms: <n>",
// "photo_count: <n>" and "closing_at_ms: <n>" (the steady clock's reading in
// ms as the window is about to close). Exit code: the program's (0), or 2
// when a step timed out.
#include <QApplication>
#include <QStringList>
#include <chrono>
#include <cstdio>

#include "app/job_wiring.h"
#include "app/program.h"
#include "app/qt/qt_message_pump.h"
#include "app/qt/qt_user_interface.h"
#include "job_api/app_state.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "tools/demo_driver/autopilot.h"

namespace {

using fotoloom::MenuItem;

MenuItem sizeItem(const QString &name) {
  if (name == QStringLiteral("高清"))
    return MenuItem::高清;
  if (name == QStringLiteral("标清"))
    return MenuItem::标清;
  if (name == QStringLiteral("缩略"))
    return MenuItem::缩略;
  return MenuItem::超清;
}

void print(const char *name, const QString &value) {
  std::printf("%s: %s\n", name, value.toUtf8().constData());
}

} // namespace

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  fotoloom::AutopilotPlan plan;
  const QStringList arguments = QApplication::arguments();
  for (int i = 1; i < arguments.size(); ++i) {
    const QString &option = arguments[i];
    const QString value = i + 1 < arguments.size() ? arguments[i + 1] : "";
    if (option == "--profile") {
      plan.profile = value, ++i;
    } else if (option == "--row") {
      plan.row = value.toInt(), ++i;
    } else if (option == "--size") {
      plan.size = sizeItem(value), ++i;
    } else if (option == "--program-folder") {
      platform::testing::setProgramFolder(
          platform::programText(value.toStdString()));
      ++i;
    } else if (option == "--screenshot") {
      plan.screenshot = value, ++i;
    } else if (option == "--open-folder") {
      plan.openFolder = true;
    } else if (option == "--close-after-photos") {
      plan.closeAfterPhotos = value.toInt(), ++i;
    } else if (option == "--close-when-file") {
      plan.closeWhenFile = value, ++i;
    } else {
      std::fprintf(stderr, "unknown option %s\n", option.toUtf8().constData());
      return 64;
    }
  }

  fotoloom::installQtMessagePump();
  fotoloom::installJobs();
  fotoloom::QtUserInterface ui;
  bool failed = false;
  fotoloom::Autopilot autopilot(
      ui, plan, [&](const fotoloom::AutopilotReport &report) {
        for (const QString &status : report.statuses) {
          print("status", status);
        }
        for (const QString &row : report.rows) {
          print("row", row);
        }
        if (!report.failure.isEmpty()) {
          print("failed", report.failure);
          failed = true;
        }
        const std::string folder =
            platform::hostPath(fotoloom::appState().albumFolder);
        print("photos", QString::fromStdString(folder));
        if (!plan.screenshot.isEmpty()) {
          print("screenshot", plan.screenshot);
        }
        print("download_ms", QString::number(report.downloadMs));
        print("photo_count",
              QString::number(fotoloom::photosInStatus(
                  report.statuses.isEmpty() ? QString()
                                            : report.statuses.back())));
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now().time_since_epoch());
        print("closing_at_ms", QString::number(now.count()));
        std::fflush(stdout);
      });
  const int code = fotoloom::runProgram(ui);
  return failed ? 2 : code;
}
