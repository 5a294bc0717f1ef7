// TerminalWindow: the main window as the command line plays it. The jobs
// see the same controls as in the window; what they show goes to listeners
// that print it, and the list's rows stay here for the command to read.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/main_window.h"

namespace fotoloom {

// Threads: every operation may be called from any thread. The state has one
// lock; the listeners are called one at a time (under a second lock), in
// the order of the calls, on the calling thread.
class TerminalWindow final : public MainWindow {
public:
  // The status text of part 0 (program text), and a picture for 图片框1.
  using StatusListener = std::function<void(std::string_view text)>;
  using PictureListener =
      std::function<void(std::span<const std::uint8_t> image)>;

  // One row of 超级列表框1, four columns, UTF-8 with every character that
  // the jobs set kept (album names may hold characters that code page 936
  // lacks).
  using Row = std::array<std::string, 4>;

  // Set before any job runs.
  void setStatusListener(StatusListener listener);
  void setPictureListener(PictureListener listener);

  // What the user "typed": the text of an edit box (program text).
  void setEditText(Control control, std::string_view text);
  // Selects a row of 超级列表框1 (-1: none).
  void selectRow(int row);
  std::vector<Row> rows() const;

  void setDisabled(Control control, bool disabled) override;
  std::string getText(Control control) override;
  void setPicture(Control control,
                  std::span<const std::uint8_t> image) override;
  void setStatusText(int part, std::string_view text) override;
  void repaintNow(Control) override {}
  void clearRows(Control control) override;
  int addRow(Control control, std::string_view text) override;
  void setCell(Control control, int row, int column,
               std::string_view text) override;
  int currentRow(Control control) override;
  std::string cellText(Control control, int row, int column) override;
  void setCellW(Control control, int row, int column,
                std::u16string_view text) override;
  std::u16string cellTextW(Control control, int row, int column) override;
  // The terminal has no pop-up menus and opens no folder: 选择框1 is never
  // ticked.
  void popUpMenu(MenuItem) override {}
  void setChecked(MenuItem, bool) override {}
  bool isChecked(Control) override { return false; }

private:
  // The cell, or null out of range; mutex_ held.
  std::u16string *cell(Control control, int row, int column);

  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::map<Control, std::string> texts_;
  std::vector<std::array<std::u16string, 4>> rows_;
  int selected_ = -1;

  std::mutex listenerMutex_; // serializes the listeners' calls
  StatusListener statusListener_;
  PictureListener pictureListener_;
};

} // namespace fotoloom
