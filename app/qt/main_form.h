// MainForm: the widgets of the main window at their designed positions, and
// the window's operations carried out on them directly.
#pragma once

#include <QPoint>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "job_api/controls.h"
#include "job_api/main_window.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTreeWidget;

namespace fotoloom {

class PictureBox;

// The window's widget tree as the form's table (app/main_form_table.h)
// designs it: title "FotoloomV7.2", a fixed client area of 522 x 482 (the
// designed outer 528 x 510 less a standard frame), placed at 50,50. Each
// control's objectName is its form name in UTF-8; menu items carry their
// texts as objectName. Control events go to `events`; closing
// the window first calls `closing`.
//
// Threads: the user-interface thread only; QtMainWindow forwards calls made
// on other threads.
class MainForm final : public QWidget {
public:
  MainForm(WindowEvents &events, std::function<void()> closing);
  ~MainForm() override;

  // The widget behind a control (never null).
  QWidget *control(Control control) const;
  // The action of a menu item; for 菜单 and 下载类型 the menu's own action.
  QAction *action(MenuItem item) const;
  // The pop-up menu "菜单".
  QMenu *popupMenu() const;

  // Runs `handler` on the user-interface thread whenever postWakeUp was
  // called (once per call).
  void onWakeUp(std::function<void()> handler) { wakeUp_ = std::move(handler); }
  // Any thread while the form exists: asks for one run of the wake-up
  // handler, as a queued invocation that is dropped with the form.
  bool postWakeUp() const;

  void setDisabled(Control control, bool disabled);
  QString text(Control control) const;
  void setPicture(Control control, std::span<const std::uint8_t> image);
  void setStatusText(int part, const QString &text);
  void repaintNow(Control control);
  void clearRows(Control control);
  int addRow(Control control, const QString &text);
  // Appends the rows (their cells from column 0) with one update of the
  // list.
  void addRows(Control control, std::span<const std::vector<QString>> rows);
  void setCell(Control control, int row, int column, const QString &text);
  int currentRow(Control control) const;
  QString cellText(Control control, int row, int column) const;
  void popUpMenu(MenuItem menu);
  void setChecked(MenuItem item, bool checked);
  bool isChecked(Control control) const;

protected:
  void closeEvent(QCloseEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

private:
  void buildLoginPage(QWidget *page);
  void buildAlbumPage(QWidget *page);
  void buildAboutPage(QWidget *page);
  void buildMenu();
  // Runs `handler` when the item is chosen.
  void connectItem(QAction *item, std::function<void()> handler);
  // Registers a control under its form name at its place in the form's
  // table (relative to the tab control for controls on a page), enabled and
  // checked as the table says.
  void place(Control control, QWidget *widget);
  QTreeWidget *list(Control control) const;

  WindowEvents &events_;
  std::function<void()> closing_;
  std::function<void()> wakeUp_;
  QObject *wakeUpContext_ = nullptr; // a child, so that it goes first
  QTabWidget *tabs_ = nullptr;
  PictureBox *picture1_ = nullptr;
  PictureBox *picture2_ = nullptr;
  QLabel *label1_ = nullptr;
  QLineEdit *edit1_ = nullptr;
  QPushButton *button1_ = nullptr;
  QTreeWidget *list1_ = nullptr;
  QWidget *check1_ = nullptr;
  QWidget *radio1_ = nullptr;
  QWidget *radio2_ = nullptr;
  QPlainTextEdit *edit2_ = nullptr;
  QStatusBar *statusBar_ = nullptr;
  QLabel *statusPart0_ = nullptr;
  // By MenuItem: every item's action, and the menus 菜单 and 下载类型.
  std::array<QAction *, kAllMenuItems.size()> actions_{};
  std::array<QMenu *, kAllMenuItems.size()> menus_{};
  // 图片框1's pop-up, with "退出登录" alone.
  QMenu *accountMenu_ = nullptr;
  bool aboutPressSeen_ = false; // the left button is down on 编辑框2
  // Where the next pop-up of the list's menu opens when the keyboard asked
  // for it; unset: at the pointer.
  std::optional<QPoint> keyboardMenuAt_;
};

} // namespace fotoloom
