// StatusHoldingWindow: a MainWindow that passes every call on to another
// window and keeps the last status text for its owner; while its test says
// so, status texts are held rather than shown, so that the owner can show
// them, or something else, once it knows what they mean.
#pragma once

#include <functional>
#include <mutex>
#include <string>

#include "core/main_window.h"

namespace fotoloom {

// Threads: any thread, as MainWindow allows; the held text has a lock of its
// own.
class StatusHoldingWindow final : public MainWindow {
public:
  // `holdNow` is asked at each status text, on the caller's thread; none
  // holds every text.
  explicit StatusHoldingWindow(MainWindow &shown,
                               std::function<bool()> holdNow = {})
      : shown_(shown), holdNow_(std::move(holdNow)) {}

  // The last status text given to part 0, program text; "" when none.
  std::string heldStatus() const;

  void setDisabled(Control control, bool disabled) override {
    shown_.setDisabled(control, disabled);
  }
  std::string getText(Control control) override {
    return shown_.getText(control);
  }
  void setPicture(Control control,
                  std::span<const std::uint8_t> image) override {
    shown_.setPicture(control, image);
  }
  void setStatusText(int part, std::string_view text) override;
  void repaintNow(Control control) override { shown_.repaintNow(control); }
  void clearRows(Control control) override { shown_.clearRows(control); }
  int addRow(Control control, std::string_view text) override {
    return shown_.addRow(control, text);
  }
  void setCell(Control control, int row, int column,
               std::string_view text) override {
    shown_.setCell(control, row, column, text);
  }
  int currentRow(Control control) override {
    return shown_.currentRow(control);
  }
  std::string cellText(Control control, int row, int column) override {
    return shown_.cellText(control, row, column);
  }
  void setCellW(Control control, int row, int column,
                std::u16string_view text) override {
    shown_.setCellW(control, row, column, text);
  }
  std::u16string cellTextW(Control control, int row, int column) override {
    return shown_.cellTextW(control, row, column);
  }
  void popUpMenu(MenuItem menu) override { shown_.popUpMenu(menu); }
  void setChecked(MenuItem item, bool checked) override {
    shown_.setChecked(item, checked);
  }
  bool isChecked(Control control) override { return shown_.isChecked(control); }

private:
  MainWindow &shown_;
  const std::function<bool()> holdNow_;
  mutable std::mutex mutex_;
  std::string held_; // guarded by mutex_
};

} // namespace fotoloom
