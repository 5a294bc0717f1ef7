/*
 * Stands in for the program's window in tests. One mutex guards the recorded state and the values
 * set by the test, so a test can look on while other threads write. Each new status text also
 * signals changed_, on which waitForStatus sleeps. Pictures, rows and status texts are kept for
 * one control or part each, and calls naming another are ignored or get an empty or negative
 * answer.
 */
#include "tests/support/in_memory_window.h"

namespace fotoloom::testing {

InMemoryWindow::InMemoryWindow() { setMainWindow(this); }

InMemoryWindow::~InMemoryWindow() {
  // A window constructed later may have taken this place, and it must stay registered.
  if (mainWindow() == this) {
    setMainWindow(nullptr);
  }
}

void InMemoryWindow::setDisabled(Control control, bool disabled) {
  std::lock_guard lock(mutex_);
  // The list keeps every call in order, the map just the latest state: disabling and then enabling
  // adds two entries here and leaves false there.
  switches_.push_back({control, disabled});
  disabled_[control] = disabled;
}

std::string InMemoryWindow::getText(Control control) {
  std::lock_guard lock(mutex_);
  const auto found = texts_.find(control);
  return found == texts_.end() ? std::string() : found->second;
}

void InMemoryWindow::setPicture(Control control,
                                std::span<const std::uint8_t> image) {
  std::lock_guard lock(mutex_);
  // The bytes are copied because a span does not own them.
  if (control == Control::图片框1) {
    pictures_.emplace_back(image.begin(), image.end());
  }
}

void InMemoryWindow::setStatusText(int part, std::string_view text) {
  {
    std::lock_guard lock(mutex_);
    if (part != 0) {
      return;
    }
    statusTexts_.emplace_back(text);
  }
  // Notifying after the lock is released lets a woken waiter take the mutex at once.
  changed_.notify_all();
}

void InMemoryWindow::repaintNow(Control) {
  std::lock_guard lock(mutex_);
  ++repaints_;
}

void InMemoryWindow::clearRows(Control control) {
  std::lock_guard lock(mutex_);
  // The selected row is left as the test set it, even when no such row remains.
  if (control == Control::超级列表框1) {
    rows_.clear();
  }
}

int InMemoryWindow::addRow(Control control, std::string_view text) {
  std::lock_guard lock(mutex_);
  if (control != Control::超级列表框1) {
    return -1;
  }
  // Every row gets four cells, which the column limit in setCell and cellText relies on. The first
  // row after a clear has index 0.
  rows_.push_back({std::string(text), "", "", ""});
  return static_cast<int>(rows_.size()) - 1;
}

void InMemoryWindow::setCell(Control control, int row, int column,
                             std::string_view text) {
  std::lock_guard lock(mutex_);
  // A position outside the table is ignored: with two rows, row 2 changes nothing.
  if (control == Control::超级列表框1 && row >= 0 &&
      row < static_cast<int>(rows_.size()) && column >= 0 && column < 4) {
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
        std::string(text);
  }
}

int InMemoryWindow::currentRow(Control) {
  // One selection serves all controls, and it is -1 until the test selects a row.
  std::lock_guard lock(mutex_);
  return selectedRow_;
}

std::string InMemoryWindow::cellText(Control control, int row, int column) {
  std::lock_guard lock(mutex_);
  if (control != Control::超级列表框1 || row < 0 ||
      row >= static_cast<int>(rows_.size()) || column < 0 || column >= 4) {
    return {};
  }
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void InMemoryWindow::popUpMenu(MenuItem) {}

void InMemoryWindow::setChecked(MenuItem, bool) {}

bool InMemoryWindow::isChecked(Control control) {
  std::lock_guard lock(mutex_);
  const auto found = ticked_.find(control);
  // A control the test never ticked counts as unticked.
  return found != ticked_.end() && found->second;
}

void InMemoryWindow::setText(Control control, std::string text) {
  std::lock_guard lock(mutex_);
  texts_[control] = std::move(text);
}

void InMemoryWindow::selectRow(int row) {
  std::lock_guard lock(mutex_);
  selectedRow_ = row;
}

void InMemoryWindow::setTicked(Control control, bool ticked) {
  std::lock_guard lock(mutex_);
  ticked_[control] = ticked;
}

std::vector<std::string> InMemoryWindow::statusTexts() const {
  std::lock_guard lock(mutex_);
  return statusTexts_;
}

std::string InMemoryWindow::lastStatus() const {
  std::lock_guard lock(mutex_);
  // Calling back() on an empty vector is undefined, hence the check.
  return statusTexts_.empty() ? std::string() : statusTexts_.back();
}

std::vector<InMemoryWindow::Switch> InMemoryWindow::switches() const {
  std::lock_guard lock(mutex_);
  return switches_;
}

bool InMemoryWindow::isDisabled(Control control) const {
  std::lock_guard lock(mutex_);
  const auto found = disabled_.find(control);
  return found != disabled_.end() && found->second;
}

std::vector<std::vector<std::uint8_t>> InMemoryWindow::pictures() const {
  std::lock_guard lock(mutex_);
  return pictures_;
}

std::vector<std::vector<std::string>> InMemoryWindow::rows() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

int InMemoryWindow::repaints() const {
  std::lock_guard lock(mutex_);
  return repaints_;
}

bool InMemoryWindow::waitForStatus(
    const std::function<bool(const std::string &)> &done,
    std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // The condition is tested before the first sleep, so a status that is already there counts. Only
  // the latest text is looked at, so one that is quickly replaced can be missed. `done` runs with
  // mutex_ held and must not call this window's methods that lock it, or it would deadlock.
  return changed_.wait_for(lock, timeout, [&] {
    return !statusTexts_.empty() && done(statusTexts_.back());
  });
}

} // namespace fotoloom::testing
