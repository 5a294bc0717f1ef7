/*
 * Passes each pacing call straight to the platform, so code written against Pacer runs on real
 * time.
 */
#include "work/pacer.h"

#include "platform/kernel.h"
#include "platform/message_pump.h"

namespace fotoloom {
namespace {

class SystemPacer final : public Pacer {
public:
  void sleep(DWORD milliseconds) override { Sleep(milliseconds); }
  DWORD wait(HANDLE handle, DWORD milliseconds) override {
    return WaitForSingleObject(handle, milliseconds);
  }
  DWORD tickCount() override { return GetTickCount(); }
  void processPendingMessages() override { platform::processPendingMessages(); }
};

} // namespace

// Built on the first call; C++ lets one thread construct it while others wait.
Pacer &systemPacer() {
  static SystemPacer pacer; // stateless, so destroying it at exit is safe
  return pacer;
}

} // namespace fotoloom
