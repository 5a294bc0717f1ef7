/*
 * Serves logic tests as a window without widgets: operations that would change a window become
 * lines of text, appended under one lock, while getters give fixed answers and leave no line. A
 * test reads the lines with calls and starts over with clear.
 */
#include "app/recording_window.h"

#include "platform/codepage.h"

namespace fotoloom {

namespace {

std::string name(Control control) { return std::string(controlName(control)); }
std::string name(MenuItem item) { return std::string(menuItemName(item)); }

} // namespace

void RecordingWindow::record(std::string call) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<std::string> RecordingWindow::calls() const {
  std::lock_guard lock(mutex_);
  // Copied under the lock, so the caller's list stays unchanged while other threads go on
  // recording.
  return calls_;
}

void RecordingWindow::clear() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

void RecordingWindow::setDisabled(Control control, bool disabled) {
  record("setDisabled " + name(control) + (disabled ? " 1" : " 0"));
}

std::string RecordingWindow::getText(Control) { return {}; }

void RecordingWindow::setPicture(Control control,
                                 std::span<const std::uint8_t> image) {
  // Only the byte count is kept: an empty picture ends in 0, and two pictures of equal size give
  // the same line.
  record("setPicture " + name(control) + " " + std::to_string(image.size()));
}

void RecordingWindow::setStatusText(int part, std::string_view text) {
  record("setStatusText " + std::to_string(part) + " " +
         platform::utf8Text(text));
}

void RecordingWindow::repaintNow(Control control) {
  record("repaintNow " + name(control));
}

void RecordingWindow::clearRows(Control control) {
  record("clearRows " + name(control));
}

int RecordingWindow::addRow(Control control, std::string_view text) {
  record("addRow " + name(control) + " " + platform::utf8Text(text));
  // No rows are kept, so there is no index to give; logic that passes this on to setCell records
  // row -1.
  return -1;
}

void RecordingWindow::setCell(Control control, int row, int column,
                              std::string_view text) {
  record("setCell " + name(control) + " " + std::to_string(row) + " " +
         std::to_string(column) + " " + platform::utf8Text(text));
}

int RecordingWindow::currentRow(Control) { return -1; }

std::string RecordingWindow::cellText(Control, int, int) { return {}; }

void RecordingWindow::popUpMenu(MenuItem menu) {
  record("popUpMenu " + name(menu));
}

void RecordingWindow::setChecked(MenuItem item, bool checked) {
  record("setChecked " + name(item) + (checked ? " 1" : " 0"));
}

bool RecordingWindow::isChecked(Control) { return false; }

} // namespace fotoloom
