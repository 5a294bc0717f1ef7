/*
 * Holds one process-wide function pointer; the acquire load pairs with the release store, so a
 * pump's earlier setup is visible.
 */
#include "platform/message_pump.h"

#include <atomic>

namespace platform {
namespace {
std::atomic<void (*)()> installedPump{nullptr};
}

void processPendingMessages() {
  if (auto pump = installedPump.load(std::memory_order_acquire))
    pump();
}

void setMessagePump(void (*pump)()) {
  installedPump.store(pump, std::memory_order_release);
}

} // namespace platform
