/*
 * Shows a status text only while the test says not to hold, yet always remembers part 0's latest
 * text.
 */
#include "app/status_holding_window.h"

namespace fotoloom {

std::string StatusHoldingWindow::heldStatus() const {
  const std::lock_guard lock(mutex_);
  return held_;
}

void StatusHoldingWindow::setStatusText(int part, std::string_view text) {
  if (holdNow_ && !holdNow_())
    shown_.setStatusText(part, text);
  if (part != 0)
    return;
  const std::lock_guard lock(mutex_);
  held_ = text;
}

} // namespace fotoloom
