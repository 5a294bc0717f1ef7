// Win32Form: the main window's controls at their designed positions, and
// the window's operations carried out on them directly.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/win32/gdi_handles.h"
#include "app/win32/picture_box.h"
#include "job_api/controls.h"
#include "job_api/main_window.h"

namespace fotoloom {

// The form as its table (app/main_form_table.h) designs it: the top-level
// window "FotoloomV7.2" at 50,50 with a client area of 522 x 482 (the
// designed outer 528 x 510 on a frame of 3 pixels and a caption of 22), not
// resizable. Those positions and sizes, the list's column widths and the
// fonts' heights are at 96 DPI: the form multiplies them by the scale of
// the monitor it is on (GetDpiForWindow when it is made, WM_DPICHANGED when
// it moves to another), with fonts made for that DPI. The tab control and
// the status bar sit on it; each page's controls sit on a page window inside
// the tab control, at their places relative to the tab control, and show with
// their page (the page windows hand the controls' messages to the form).
// Control events go to `events`; the close of the window first calls `closing`,
// then destroys the window, and its destruction ends the thread's message loop
// (WM_QUIT).
//
// Threads: the user-interface thread only (the one that made it);
// Win32MainWindow forwards calls made on other threads.
class Win32Form {
public:
  Win32Form(WindowEvents &events, std::function<void()> closing);
  ~Win32Form();
  Win32Form(const Win32Form &) = delete;
  Win32Form &operator=(const Win32Form &) = delete;

  // The top-level window; null once it has been destroyed.
  HWND handle() const { return window_; }
  // The DPI the form is laid out for (96: no scaling).
  UINT dpi() const { return dpi_; }
  // The window behind a control (null once destroyed).
  HWND control(Control control) const;
  PictureBox &pictureBox(Control control) const;
  // The menu "菜单" and the command identifier of a size or download item.
  HMENU popupMenu() const { return popup_; }
  static UINT commandOf(MenuItem item);
  // The shown page: 0 "登录", 1 "相册", 2 "关于".
  int currentPage() const;
  void showPage(int page);
  // The text of the status bar's part 0.
  std::wstring statusText() const;
  // Whether a menu item carries its check mark.
  bool itemChecked(MenuItem item) const;

  // Runs `handler` on the user-interface thread whenever postWakeUp was
  // called (once per call).
  void onWakeUp(std::function<void()> handler) { wakeUp_ = std::move(handler); }
  // Any thread: asks for one run of the wake-up handler. False when the
  // window has gone.
  bool postWakeUp() const;

  void setDisabled(Control control, bool disabled);
  std::wstring text(Control control) const;
  void setPicture(Control control, std::span<const std::uint8_t> image);
  void setStatusText(int part, std::wstring_view text);
  void repaintNow(Control control);
  void clearRows(Control control);
  int addRow(Control control, std::wstring_view text);
  // Appends the rows (their cells from column 0) with one redraw of the
  // list.
  void addRows(Control control,
               std::span<const std::vector<std::wstring>> rows);
  void setCell(Control control, int row, int column, std::wstring_view text);
  int currentRow(Control control) const;
  std::wstring cellText(Control control, int row, int column) const;
  // Shows the menu from the message loop and returns at once: at the
  // pointer, or below the album list's selected row when the keyboard asked
  // for the list's menu (the Menu key, Shift+F10).
  void popUpMenu(MenuItem menu);
  void setChecked(MenuItem item, bool checked);
  bool isChecked(Control control) const;

  // Runs `handler` every `ms` milliseconds from the message loop until
  // killTimer(id); a second setTimer with the same id replaces the first.
  void setTimer(UINT_PTR id, UINT ms, std::function<void()> handler);
  void killTimer(UINT_PTR id);

  // Closes the window as its close box does.
  void close();

private:
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam,
                                    LPARAM lParam);
  static LRESULT CALLBACK pageProcedure(HWND page, UINT message, WPARAM wParam,
                                        LPARAM lParam);
  static LRESULT CALLBACK listProcedure(HWND window, UINT message,
                                        WPARAM wParam, LPARAM lParam,
                                        UINT_PTR id, DWORD_PTR form);
  static LRESULT CALLBACK aboutTextProcedure(HWND window, UINT message,
                                             WPARAM wParam, LPARAM lParam,
                                             UINT_PTR id, DWORD_PTR form);
  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
  void build();
  void buildMenus();
  // A length of the design (at 96 DPI) at the form's DPI.
  int scaled(int designed) const;
  // The table's rectangle of a control at the form's DPI.
  RECT scaledRect(Control control) const;
  // Makes the fonts for the form's DPI and puts every control and the
  // window itself at its scaled place; the window's top left at `origin`.
  void layOut(POINT origin);
  RECT inPage(RECT designed) const;
  // Makes a control on its page, at its place, with its text and first
  // state as the form's table designs them.
  HWND place(Control control, const wchar_t *windowClass, DWORD style,
             DWORD extendedStyle);
  bool isList(Control control) const;
  void trackMenu(HMENU menu, POINT at);
  void onCommand(UINT id, UINT code);
  // The Menu key or Shift+F10 on the album list.
  void onListMenuKey();

  WindowEvents &events_;
  std::function<void()> closing_;
  std::function<void()> wakeUp_;
  HWND window_ = nullptr;
  UINT dpi_ = USER_DEFAULT_SCREEN_DPI;
  std::array<HWND, kAllControls.size()> controls_{};
  std::array<HWND, 3> pages_{}; // children of the tab control
  POINT pageOrigin_{};          // where the pages sit in the tab control
  std::unique_ptr<PictureBox> picture1_;
  std::unique_ptr<PictureBox> picture2_;
  UniqueFont font_;
  UniqueFont changelogFont_;
  UniqueBrush pageBrush_;
  UniqueMenu menuBar_; // the hidden top-level menu, owning 菜单
  HMENU popup_ = nullptr;
  // 菜单 and its submenu by MenuItem (null for the items to choose).
  std::array<HMENU, kAllMenuItems.size()> menus_{};
  UniqueMenu accountMenu_; // 图片框1's pop-up, with "退出登录" alone
  std::map<UINT_PTR, std::function<void()>> timers_;
  // Where the next popUpMenu opens instead of at the pointer: below the
  // row that the keyboard asked the menu for.
  std::optional<POINT> menuAnchor_;
  // Shift+F10 opened the list's menu: the F10's release must not also put
  // the window into menu mode (the system's default for F10).
  bool swallowF10Release_ = false;
  bool closed_ = false;
};

} // namespace fotoloom
