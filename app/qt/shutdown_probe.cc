// A window program for the shut-down tests: the real window and shell, with
// thread bodies that block where a job can block. It closes its window by
// itself and prints how long the shut-down took.
//
// Usage: fotoloom_shutdown_probe pause|wait|window-call|spin
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/job_entries.h"
#include "app/program.h"
#include "app/qt/qt_message_pump.h"
#include "app/qt/qt_user_interface.h"
#include "job_api/app_state.h"
#include "platform/kernel.h"
#include "work/pause_and_lock.h"
#include "work/worker_pool.h"

namespace {

using Clock = std::chrono::steady_clock;

HANDLE neverSet = nullptr;

void pauseForever(const fotoloom::JobContext &) {
  for (;;)
    fotoloom::responsiveSleep(500);
}

// Never reaches an interruption point, so a stop cannot unwind it.
void spinForever(const fotoloom::JobContext &) {
  volatile unsigned long spins = 0;
  for (;;)
    spins = spins + 1;
}

void waitForever(const fotoloom::JobContext &) {
  WaitForSingleObject(neverSet, INFINITE);
}

// Keeps asking the window; each question waits for the user-interface
// thread.
void askForever(const fotoloom::JobContext &job) {
  for (;;)
    job.window.getText(fotoloom::Control::编辑框1);
}

// A page task that asks the window until it has gone away, as a task that
// is running when the window closes must be able to finish.
void askUntilGone(std::int32_t, std::int32_t) {
  while (!fotoloom::mainWindow()->getText(fotoloom::Control::编辑框1).empty()) {
  }
}

void startAskingTask(const fotoloom::JobContext &job) {
  fotoloom::postTask(job.app.downloadPool, askUntilGone, 1, 1);
  askForever(job);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2)
    return 2;
  const char *mode = argv[1];
  fotoloom::JobEntries entries;
  if (std::strcmp(mode, "pause") == 0) {
    entries = {pauseForever, pauseForever, pauseForever};
  } else if (std::strcmp(mode, "wait") == 0) {
    entries = {waitForever, nullptr, waitForever};
  } else if (std::strcmp(mode, "spin") == 0) {
    entries = {spinForever, nullptr, nullptr};
  } else if (std::strcmp(mode, "window-call") == 0) {
    entries = {startAskingTask, askForever, nullptr};
  } else {
    return 2;
  }
  neverSet = CreateEventA(nullptr, TRUE, FALSE, nullptr);

  QApplication application(argc, argv);
  fotoloom::installQtMessagePump();
  fotoloom::setJobEntries(entries);
  fotoloom::QtUserInterface ui;
  Clock::time_point closedAt;
  // Once the window is up, start slots 2 and 3 too, then close.
  QTimer::singleShot(200, [&] {
    fotoloom::MainForm *form = ui.window()->form();
    static_cast<QAbstractButton *>(form->control(fotoloom::Control::按钮1))
        ->click();
    form->action(fotoloom::MenuItem::下载相册)->trigger();
  });
  QTimer::singleShot(400, [&] {
    closedAt = Clock::now();
    ui.window()->form()->close();
  });
  const int code = fotoloom::runProgram(ui);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      Clock::now() - closedAt);
  const fotoloom::AppState &state = fotoloom::appState();
  std::printf("shut-down ms: %lld\n", static_cast<long long>(took.count()));
  std::printf("slots 4 and 5 null: %d\n",
              state.threadHandles[4] == nullptr &&
                  state.threadHandles[5] == nullptr);
  std::fflush(stdout);
  return code;
}
