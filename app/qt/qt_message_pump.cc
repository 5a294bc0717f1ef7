/*
 * Ties the platform's message pump to Qt: the installing thread's id is stored before the pump is
 * registered, and each pump call compares its own with it.
 */
#include "app/qt/qt_message_pump.h"

#include <QCoreApplication>
#include <atomic>
#include <thread>

#include "platform/message_pump.h"

namespace fotoloom {

namespace {

std::atomic<std::thread::id> pumpThread;

void pumpOnWindowThread() {
  if (std::this_thread::get_id() == pumpThread.load() &&
      QCoreApplication::instance() != nullptr) {
    QCoreApplication::processEvents();
  }
}

} // namespace

void installQtMessagePump() {
  pumpThread.store(std::this_thread::get_id());
  platform::setMessagePump(&pumpOnWindowThread);
}

} // namespace fotoloom
