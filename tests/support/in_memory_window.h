// A MainWindow held in memory: it keeps what the logic did to it (the
// rows, the status texts in order, every disable and enable, the pictures)
// and answers the getters from what the test set up.
//
// Threads: every operation may be called from any thread (one lock).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/main_window.h"

namespace fotoloom::testing {

class InMemoryWindow : public MainWindow {
public:
  // One setDisabled call.
  struct Switch {
    Control control;
    bool disabled;
  };

  // Registers itself as the process's main window; unregisters when
  // destroyed.
  InMemoryWindow();
  ~InMemoryWindow() override;

  void setDisabled(Control control, bool disabled) override;
  std::string getText(Control control) override;
  void setPicture(Control control,
                  std::span<const std::uint8_t> image) override;
  void setStatusText(int part, std::string_view text) override;
  void repaintNow(Control control) override;
  void clearRows(Control control) override;
  int addRow(Control control, std::string_view text) override;
  void setCell(Control control, int row, int column,
               std::string_view text) override;
  int currentRow(Control control) override;
  std::string cellText(Control control, int row, int column) override;
  void popUpMenu(MenuItem menu) override;
  void setChecked(MenuItem item, bool checked) override;
  bool isChecked(Control control) override;

  // What the getters answer.
  void setText(Control control, std::string text);
  void selectRow(int row);
  void setTicked(Control control, bool ticked);

  // What the logic did (copies, taken under the lock).
  std::vector<std::string> statusTexts() const;
  std::string lastStatus() const;
  std::vector<Switch> switches() const;
  bool isDisabled(Control control) const;
  std::vector<std::vector<std::uint8_t>> pictures() const;
  std::vector<std::vector<std::string>> rows() const;
  int repaints() const;

  // Waits until `done` holds for the last status text (checked after every
  // status change); false after `timeout`.
  bool waitForStatus(const std::function<bool(const std::string &)> &done,
                     std::chrono::milliseconds timeout);

private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<Control, std::string> texts_;
  std::map<Control, bool> ticked_;
  std::map<Control, bool> disabled_;
  int selectedRow_ = -1;
  std::vector<std::string> statusTexts_;
  std::vector<Switch> switches_;
  std::vector<std::vector<std::uint8_t>> pictures_;
  std::vector<std::vector<std::string>> rows_;
  int repaints_ = 0;
};

} // namespace fotoloom::testing
