// RecordingWindow: a MainWindow for logic tests that records every call.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "app/main_window.h"

namespace fotoloom {

// Each call is recorded as one line of UTF-8 text, e.g. "setChecked 高清 1"
// or "setStatusText 0 状态:正在分析相册数据". Getters answer "" or -1 and
// record nothing.
//
// Threads: any thread may call any operation.
class RecordingWindow final : public MainWindow {
public:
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

  // The calls so far, and a fresh start.
  std::vector<std::string> calls() const;
  void clear();

private:
  void record(std::string call);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_; // guarded by mutex_
};

// Registers a window as mainWindow() for one scope.
class ScopedMainWindow {
public:
  explicit ScopedMainWindow(MainWindow &window) { setMainWindow(&window); }
  ~ScopedMainWindow() { setMainWindow(nullptr); }
  ScopedMainWindow(const ScopedMainWindow &) = delete;
  ScopedMainWindow &operator=(const ScopedMainWindow &) = delete;
};

} // namespace fotoloom
