/*
 * Keeps the edit texts, the list's rows and the selection under one mutex, and hands status texts
 * and pictures to listeners under another. Cells are stored as UTF-16: addRow and setCell widen
 * program text on the way in, rows gives UTF-8 and cellText gives program text on the way out. No
 * method takes both locks itself, so a listener may read the rows while it is being called.
 */
#include "app/cli/terminal_window.h"

#include "platform/codepage.h"

namespace fotoloom {
namespace {

constexpr Control kList = Control::超级列表框1;

} // namespace

void TerminalWindow::setStatusListener(StatusListener listener) {
  const std::lock_guard lock(listenerMutex_);
  statusListener_ = std::move(listener);
}

void TerminalWindow::setPictureListener(PictureListener listener) {
  const std::lock_guard lock(listenerMutex_);
  pictureListener_ = std::move(listener);
}

void TerminalWindow::setEditText(Control control, std::string_view text) {
  const std::lock_guard lock(mutex_);
  texts_[control] = text;
}

void TerminalWindow::selectRow(int row) {
  const std::lock_guard lock(mutex_);
  selected_ = row;
}

std::vector<TerminalWindow::Row> TerminalWindow::rows() const {
  const std::lock_guard lock(mutex_);
  std::vector<Row> rows;
  for (const auto &cells : rows_) {
    Row &row = rows.emplace_back();
    for (std::size_t i = 0; i < row.size(); ++i)
      row[i] = platform::utf8Text(cells[i]);
  }
  return rows;
}

// The signs are checked before the casts, so the -1 of an empty selection gives null. The pointer
// leads into rows_ and holds only while the caller keeps the lock.
std::u16string *TerminalWindow::cell(Control control, int row, int column) {
  if (control != kList || row < 0 || row >= static_cast<int>(rows_.size()) ||
      column < 0 || column >= static_cast<int>(Row().size()))
    return nullptr;
  return &rows_[static_cast<std::size_t>(row)]
               [static_cast<std::size_t>(column)];
}

// Has no effect: a control that a job disables can still be read and set here.
void TerminalWindow::setDisabled(Control, bool) {}

std::string TerminalWindow::getText(Control control) {
  const std::lock_guard lock(mutex_);
  const auto found = texts_.find(control);
  return found == texts_.end() ? std::string() : found->second;
}

void TerminalWindow::setPicture(Control control,
                                std::span<const std::uint8_t> image) {
  if (control != Control::图片框1)
    return;
  const std::lock_guard lock(listenerMutex_);
  if (pictureListener_)
    pictureListener_(image);
}

void TerminalWindow::setStatusText(int part, std::string_view text) {
  if (part != 0)
    return;
  // The lock is held during the call, so a listener must not set a listener, a status text or a
  // picture itself; std::mutex is not recursive.
  const std::lock_guard lock(listenerMutex_);
  if (statusListener_)
    statusListener_(text);
}

void TerminalWindow::clearRows(Control control) {
  if (control != kList)
    return;
  const std::lock_guard lock(mutex_);
  rows_.clear();
  // An old selection would otherwise point at a row that is gone, or at a different one once the
  // list is refilled.
  selected_ = -1;
}

int TerminalWindow::addRow(Control control, std::string_view text) {
  if (control != kList)
    return -1;
  const std::lock_guard lock(mutex_);
  // Only the first column is filled. The index returned is the row number that setCell and
  // cellText take, 0 for the first row after clearRows.
  rows_.push_back({platform::wideText(text), {}, {}, {}});
  return static_cast<int>(rows_.size()) - 1;
}

void TerminalWindow::setCell(Control control, int row, int column,
                             std::string_view text) {
  // No lock is taken here because setCellW takes it.
  setCellW(control, row, column, platform::wideText(text));
}

void TerminalWindow::setCellW(Control control, int row, int column,
                              std::u16string_view text) {
  const std::lock_guard lock(mutex_);
  if (std::u16string *found = cell(control, row, column))
    *found = text;
}

int TerminalWindow::currentRow(Control control) {
  const std::lock_guard lock(mutex_);
  return control == kList ? selected_ : -1;
}

std::string TerminalWindow::cellText(Control control, int row, int column) {
  return platform::programText(cellTextW(control, row, column));
}

std::u16string TerminalWindow::cellTextW(Control control, int row, int column) {
  const std::lock_guard lock(mutex_);
  const std::u16string *found = cell(control, row, column);
  // The copy is made under the lock, so the caller's text survives later changes to the list.
  return found == nullptr ? std::u16string() : *found;
}

} // namespace fotoloom
