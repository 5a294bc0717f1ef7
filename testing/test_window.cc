#include "testing/test_window.h"

#include "platform/codepage.h"

namespace fotoloom::testing {

namespace {

std::string name(Control control) { return std::string(controlName(control)); }
std::string name(MenuItem item) { return std::string(menuItemName(item)); }
std::string flag(bool on) { return on ? " 1" : " 0"; }

constexpr int kColumns = 4;

} // namespace

TestWindow::TestWindow() { setMainWindow(this); }

TestWindow::~TestWindow() {
  if (mainWindow() == this) {
    setMainWindow(nullptr);
  }
}

bool TestWindow::holdsCell(Control control, int row, int column) const {
  return control == Control::超级列表框1 && row >= 0 &&
         row < static_cast<int>(rows_.size()) && column >= 0 &&
         column < kColumns;
}

void TestWindow::setDisabled(Control control, bool disabled) {
  std::lock_guard lock(mutex_);
  calls_.push_back("setDisabled " + name(control) + flag(disabled));
  switches_.push_back({control, disabled});
  disabled_[control] = disabled;
}

std::string TestWindow::getText(Control control) {
  std::lock_guard lock(mutex_);
  const auto found = texts_.find(control);
  return found == texts_.end() ? std::string() : found->second;
}

void TestWindow::setPicture(Control control,
                            std::span<const std::uint8_t> image) {
  std::lock_guard lock(mutex_);
  calls_.push_back("setPicture " + name(control) + " " +
                   std::to_string(image.size()));
  if (control == Control::图片框1) {
    pictures_.emplace_back(image.begin(), image.end());
  }
}

void TestWindow::setStatusText(int part, std::string_view text) {
  std::lock_guard lock(mutex_);
  calls_.push_back("setStatusText " + std::to_string(part) + " " +
                   platform::utf8Text(text));
  if (part == 0) {
    statusTexts_.emplace_back(text);
  }
}

void TestWindow::repaintNow(Control control) {
  std::lock_guard lock(mutex_);
  calls_.push_back("repaintNow " + name(control));
  ++repaints_;
}

void TestWindow::clearRows(Control control) {
  std::lock_guard lock(mutex_);
  calls_.push_back("clearRows " + name(control));
  if (control == Control::超级列表框1) {
    rows_.clear();
  }
}

int TestWindow::addRow(Control control, std::string_view text) {
  std::lock_guard lock(mutex_);
  calls_.push_back("addRow " + name(control) + " " + platform::utf8Text(text));
  if (control != Control::超级列表框1) {
    return -1;
  }
  std::vector<std::u16string> row(kColumns);
  row[0] = platform::wideText(text);
  rows_.push_back(std::move(row));
  return static_cast<int>(rows_.size()) - 1;
}

void TestWindow::addRows(Control control, std::span<const ListRow> rows) {
  std::lock_guard lock(mutex_);
  calls_.push_back("addRows " + name(control) + " " +
                   std::to_string(rows.size()));
  if (control != Control::超级列表框1) {
    return;
  }
  for (const ListRow &cells : rows) {
    std::vector<std::u16string> row(kColumns);
    for (std::size_t i = 0; i < cells.size() && i < row.size(); ++i) {
      row[i] = cells[i];
    }
    rows_.push_back(std::move(row));
  }
}

void TestWindow::setCell(Control control, int row, int column,
                         std::string_view text) {
  std::lock_guard lock(mutex_);
  calls_.push_back("setCell " + name(control) + " " + std::to_string(row) +
                   " " + std::to_string(column) + " " +
                   platform::utf8Text(text));
  if (holdsCell(control, row, column)) {
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
        platform::wideText(text);
  }
}

void TestWindow::setCellW(Control control, int row, int column,
                          std::u16string_view text) {
  std::lock_guard lock(mutex_);
  calls_.push_back("setCellW " + name(control) + " " + std::to_string(row) +
                   " " + std::to_string(column) + " " +
                   platform::utf8Text(text));
  if (holdsCell(control, row, column)) {
    rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
        std::u16string(text);
  }
}

int TestWindow::currentRow(Control) {
  std::lock_guard lock(mutex_);
  return selectedRow_;
}

std::string TestWindow::cellText(Control control, int row, int column) {
  std::lock_guard lock(mutex_);
  if (!holdsCell(control, row, column)) {
    return {};
  }
  return platform::programText(
      rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]);
}

std::u16string TestWindow::cellTextW(Control control, int row, int column) {
  std::lock_guard lock(mutex_);
  if (!holdsCell(control, row, column)) {
    return {};
  }
  return rows_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
}

void TestWindow::popUpMenu(MenuItem menu) {
  std::lock_guard lock(mutex_);
  calls_.push_back("popUpMenu " + name(menu));
}

void TestWindow::setChecked(MenuItem item, bool checked) {
  std::lock_guard lock(mutex_);
  calls_.push_back("setChecked " + name(item) + flag(checked));
}

bool TestWindow::isChecked(Control control) {
  std::lock_guard lock(mutex_);
  const auto found = ticked_.find(control);
  return found != ticked_.end() && found->second;
}

void TestWindow::setText(Control control, std::string text) {
  std::lock_guard lock(mutex_);
  texts_[control] = std::move(text);
}

void TestWindow::selectRow(int row) {
  std::lock_guard lock(mutex_);
  selectedRow_ = row;
}

void TestWindow::setTicked(Control control, bool ticked) {
  std::lock_guard lock(mutex_);
  ticked_[control] = ticked;
}

std::vector<std::string> TestWindow::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void TestWindow::clearCalls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

std::vector<std::string> TestWindow::statusTexts() const {
  std::lock_guard lock(mutex_);
  return statusTexts_;
}

std::string TestWindow::lastStatus() const {
  std::lock_guard lock(mutex_);
  return statusTexts_.empty() ? std::string() : statusTexts_.back();
}

std::vector<TestWindow::Switch> TestWindow::switches() const {
  std::lock_guard lock(mutex_);
  return switches_;
}

bool TestWindow::isDisabled(Control control) const {
  std::lock_guard lock(mutex_);
  const auto found = disabled_.find(control);
  return found != disabled_.end() && found->second;
}

std::vector<std::vector<std::uint8_t>> TestWindow::pictures() const {
  std::lock_guard lock(mutex_);
  return pictures_;
}

std::vector<std::vector<std::string>> TestWindow::rows() const {
  std::lock_guard lock(mutex_);
  std::vector<std::vector<std::string>> rows;
  for (const std::vector<std::u16string> &row : rows_) {
    std::vector<std::string> &copy = rows.emplace_back();
    for (const std::u16string &cell : row) {
      copy.push_back(platform::programText(cell));
    }
  }
  return rows;
}

std::vector<std::vector<std::u16string>> TestWindow::rowsW() const {
  std::lock_guard lock(mutex_);
  return rows_;
}

int TestWindow::repaints() const {
  std::lock_guard lock(mutex_);
  return repaints_;
}

} // namespace fotoloom::testing
