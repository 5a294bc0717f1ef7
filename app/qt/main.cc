// The window program: no arguments, no configuration file.
#include <QApplication>

#include "app/job_wiring.h"
#include "app/program.h"
#include "app/qt/qt_message_pump.h"
#include "app/qt/qt_user_interface.h"

int main(int argc, char **argv) {
  QApplication application(argc, argv);
  fotoloom::installQtMessagePump();
  fotoloom::installJobs();
  fotoloom::QtUserInterface ui;
  return fotoloom::runProgram(ui);
}
