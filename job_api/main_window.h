// MainWindow: the operations the logic performs on the program's only
// window, and WindowEvents: the events of the window that run program code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "job_api/controls.h"

namespace fotoloom {

// The window as the logic sees it. Texts are program text (code page 936),
// but for the W forms, which take and give UTF-16 for the names from the
// service that the code page may lack (an emoji in an album's name).
//
// Threads: every operation may be called from any thread. On the window's
// own (user-interface) thread an operation runs at once; from other threads
// setters are queued and applied in call order, and getters wait for their
// answer. Once the window is going away, setters are dropped and getters
// answer at once with their empty result ("", -1 or false).
// One row for MainWindow::addRows: its cells' texts from column 0 on.
using ListRow = std::vector<std::u16string>;

class MainWindow {
public:
  virtual ~MainWindow() = default;

  // Disables (true) or enables (false) the control.
  virtual void setDisabled(Control control, bool disabled) = 0;
  // The current text of an edit box (lines joined by CR LF), a label or a
  // button; "" for other controls.
  virtual std::string getText(Control control) = 0;
  // Shows the image that the bytes encode in a picture box, replacing the
  // previous picture; empty or undecodable bytes clear the picture.
  virtual void setPicture(Control control,
                          std::span<const std::uint8_t> image) = 0;
  // Replaces the text of a status bar part (the bar has one part: 0; other
  // indices do nothing).
  virtual void setStatusText(int part, std::string_view text) = 0;
  // Repaints the control at once instead of at the next paint.
  virtual void repaintNow(Control control) = 0;
  // Deletes every row of the list.
  virtual void clearRows(Control control) = 0;
  // Appends a row with `text` in column 0; answers its 0-based index, or -1
  // when the control is not a list (or the window is going away).
  virtual int addRow(Control control, std::string_view text) = 0;
  // Appends the rows in order, their cells set as setCellW sets them
  // (cells beyond the list's columns are dropped), as one setter: a long
  // list reaches the window in a few calls, not one per cell. Does nothing
  // when the control is not a list.
  virtual void addRows(Control control, std::span<const ListRow> rows) = 0;
  // Sets the text of a cell; a row or column out of range does nothing.
  virtual void setCell(Control control, int row, int column,
                       std::string_view text) = 0;
  // The 0-based index of the selected row, -1 when none is selected.
  virtual int currentRow(Control control) = 0;
  // The text of a cell; "" out of range. Characters that code page 936
  // lacks come out as "?".
  virtual std::string cellText(Control control, int row, int column) = 0;
  // setCell and cellText with UTF-16 text, every character kept: what
  // setCellW set, cellTextW gives back whole, and cellText gives in program
  // text; what setCell set, cellTextW gives as UTF-16.
  virtual void setCellW(Control control, int row, int column,
                        std::u16string_view text) = 0;
  virtual std::u16string cellTextW(Control control, int row, int column) = 0;
  // Shows the menu as a pop-up at the mouse pointer and returns; a chosen
  // item's handler runs later on the user-interface thread.
  virtual void popUpMenu(MenuItem menu) = 0;
  // Shows (true) or removes (false) the item's check mark.
  virtual void setChecked(MenuItem item, bool checked) = 0;
  // Whether a check box is ticked or a radio button selected; false for
  // other controls. Lets a finished download honour 选择框1.
  virtual bool isChecked(Control control) = 0;
};

// The events of the window and its controls that run program code.
//
// Threads: the window calls every event on its user-interface thread.
class WindowEvents {
public:
  virtual ~WindowEvents() = default;

  // The window has been created (its controls exist) and is not yet shown.
  virtual void onWindowCreated() = 0;
  // The window is about to be destroyed; its controls still exist.
  virtual void onWindowDestroying() = 0;
  // 按钮1 clicked.
  virtual void onAnalyseClicked() = 0;
  // 超级列表框1 right-clicked, on a row or not.
  virtual void onListRightClick() = 0;
  // Left mouse button pressed on 编辑框2.
  virtual void onAboutTextPressed() = 0;
  // "下载相册" chosen.
  virtual void onDownloadSelected() = 0;
  // One of the four size items chosen.
  virtual void onSizeSelected(MenuItem item) = 0;
  // "退出登录" chosen from 图片框1's pop-up. Windows that offer no such
  // pop-up never raise it.
  virtual void onSignOutSelected() {}
  // 保存照片说明 (XMP) was chosen: its check mark and the choice flip.
  virtual void onSidecarsToggled() {}
};

// The process's main window, for the logic to reach: null before one is
// registered and after it has unregistered itself.
// Threads: any thread; registration happens on the user-interface thread
// before any job thread exists, and is undone only after they have ended.
MainWindow *mainWindow();
void setMainWindow(MainWindow *window);

} // namespace fotoloom
