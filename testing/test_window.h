// TestWindow: a MainWindow held in memory for the logic's tests here and
// in the layers above. It keeps what the logic did to it (the rows, the
// status texts in order, every disable and enable, the pictures), answers
// the getters from what the test set up, and logs every setter call.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "job_api/main_window.h"

namespace fotoloom::testing {

// Only 超级列表框1 holds rows (four columns) and only 图片框1 keeps its
// pictures; only status bar part 0 keeps its texts. getText, currentRow and
// isChecked answer what the test set ("", -1 and false until then).
//
// Threads: every operation may be called from any thread (one lock).
class TestWindow final : public MainWindow {
public:
  // One setDisabled call.
  struct Switch {
    Control control;
    bool disabled;
  };

  // Registers itself as the process's main window; when destroyed,
  // unregisters itself unless another window has taken its place.
  TestWindow();
  ~TestWindow() override;
  TestWindow(const TestWindow &) = delete;
  TestWindow &operator=(const TestWindow &) = delete;

  void setDisabled(Control control, bool disabled) override;
  std::string getText(Control control) override;
  void setPicture(Control control,
                  std::span<const std::uint8_t> image) override;
  void setStatusText(int part, std::string_view text) override;
  void repaintNow(Control control) override;
  void clearRows(Control control) override;
  int addRow(Control control, std::string_view text) override;
  void addRows(Control control, std::span<const ListRow> rows) override;
  void setCell(Control control, int row, int column,
               std::string_view text) override;
  int currentRow(Control control) override;
  std::string cellText(Control control, int row, int column) override;
  void setCellW(Control control, int row, int column,
                std::u16string_view text) override;
  std::u16string cellTextW(Control control, int row, int column) override;
  void popUpMenu(MenuItem menu) override;
  void setChecked(MenuItem item, bool checked) override;
  bool isChecked(Control control) override;

  // What the getters answer.
  void setText(Control control, std::string text);
  void selectRow(int row);
  void setTicked(Control control, bool ticked);

  // Every setter call so far, one UTF-8 line each, e.g. "setChecked 高清 1",
  // "setStatusText 0 状态:正在分析相册数据", "setPicture 图片框1 5120" (the
  // picture's size in bytes) or "addRows 超级列表框1 500" (the rows' number).
  // Getters log nothing. clearCalls empties the log and keeps the state.
  std::vector<std::string> calls() const;
  void clearCalls();

  // What the logic did (copies, taken under the lock). Status texts are
  // program text, as the logic passed them; rows() gives the cells as
  // program text, rowsW() whole.
  std::vector<std::string> statusTexts() const;
  std::string lastStatus() const;
  std::vector<Switch> switches() const;
  bool isDisabled(Control control) const;
  std::vector<std::vector<std::uint8_t>> pictures() const;
  std::vector<std::vector<std::string>> rows() const;
  std::vector<std::vector<std::u16string>> rowsW() const;
  int repaints() const;

private:
  // Whether row and column address a cell of rows_; mutex_ held.
  bool holdsCell(Control control, int row, int column) const;

  mutable std::mutex mutex_;
  // All guarded by mutex_.
  std::vector<std::string> calls_;
  std::map<Control, std::string> texts_;
  std::map<Control, bool> ticked_;
  std::map<Control, bool> disabled_;
  int selectedRow_ = -1;
  std::vector<std::string> statusTexts_;
  std::vector<Switch> switches_;
  std::vector<std::vector<std::uint8_t>> pictures_;
  std::vector<std::vector<std::u16string>> rows_; // cells as UTF-16
  int repaints_ = 0;
};

} // namespace fotoloom::testing
