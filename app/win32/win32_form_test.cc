#include "app/win32/win32_form.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/main_form_table.h"
#include "app/win32/com_ptr.h"
#include "app/win32/window_text.h"
#include "testing/recording_events.h"
#include "testing/win32_test_pictures.h"
#include "testing/win32_window_pump.h"

namespace fotoloom {
namespace {

using testing::pumpPending;
using testing::pumpUntil;

std::wstring wide(std::string_view utf8) { return windowTextFromUtf8(utf8); }

std::wstring classOf(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}

// The window's rectangle in the client coordinates of `reference`.
RECT rectIn(HWND window, HWND reference) {
  RECT rect{};
  GetWindowRect(window, &rect);
  MapWindowPoints(HWND_DESKTOP, reference, reinterpret_cast<POINT *>(&rect), 2);
  return rect;
}

void expectRect(const RECT &actual, const FormRect &designed) {
  EXPECT_EQ(actual.left, designed.left);
  EXPECT_EQ(actual.top, designed.top);
  EXPECT_EQ(actual.right - actual.left, designed.width);
  EXPECT_EQ(actual.bottom - actual.top, designed.height);
}

// A real click of the mouse (through the system's input queue, so that a
// disabled window gets none) at the centre of `window`.
void clickAt(HWND window, DWORD down, DWORD up, int times = 1) {
  RECT rect{};
  GetWindowRect(window, &rect);
  SetCursorPos((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  std::vector<INPUT> inputs;
  for (int i = 0; i < times; ++i) {
    for (DWORD flag : {down, up}) {
      INPUT input{};
      input.type = INPUT_MOUSE;
      input.mi.dwFlags = flag;
      inputs.push_back(input);
    }
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

class Win32FormTest : public ::testing::Test {
protected:
  void SetUp() override {
    form = std::make_unique<Win32Form>(events, [this] { closings++; });
    ASSERT_NE(form->handle(), nullptr);
    ShowWindow(form->handle(), SW_SHOWNORMAL);
    // Above the windows of tests that run beside this one on the same
    // desktop, so that the real mouse clicks below land on this form.
    SetWindowPos(form->handle(), HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE);
    UpdateWindow(form->handle());
    SetForegroundWindow(form->handle());
    pumpPending();
  }
  void TearDown() override {
    form.reset();
    pumpPending();
  }

  HWND tabs() const { return form->control(Control::选择夹1); }

  // Sees the events raised by the messages of the next moments.
  bool seenSoon(const std::vector<std::string> &expected) {
    return pumpUntil([&] { return events.seen == expected; });
  }

  ComApartment com;
  testing::RecordingEvents events;
  int closings = 0;
  std::unique_ptr<Win32Form> form;
};

TEST_F(Win32FormTest, WindowTabsAndStatusBarAsDesigned) {
  EXPECT_EQ(testing::windowString(form->handle()), wide(kFormFrame.title));
  RECT outer{};
  GetWindowRect(form->handle(), &outer);
  EXPECT_EQ(outer.left, kFormFrame.left);
  EXPECT_EQ(outer.top, kFormFrame.top);
  RECT client{};
  GetClientRect(form->handle(), &client);
  EXPECT_EQ(client.right, kFormFrame.clientWidth);
  EXPECT_EQ(client.bottom, kFormFrame.clientHeight);
  // The outer size follows from the system's frame: 528 x 510 on a frame
  // of 3 pixels with a caption of 22 (Wine's caption is 3 pixels lower).
  RecordProperty("outer_width", std::to_string(outer.right - outer.left));
  RecordProperty("outer_height", std::to_string(outer.bottom - outer.top));
  EXPECT_EQ(GetMenu(form->handle()), nullptr); // the menu is never shown
  EXPECT_EQ(GetWindowLongW(form->handle(), GWL_STYLE) & WS_THICKFRAME, 0);

  EXPECT_EQ(classOf(tabs()), WC_TABCONTROLW);
  expectRect(rectIn(tabs(), form->handle()),
             formControl(Control::选择夹1).rect);
  ASSERT_EQ(SendMessageW(tabs(), TCM_GETITEMCOUNT, 0, 0),
            static_cast<LRESULT>(kFormPages.size()));
  for (int page = 0; page < static_cast<int>(kFormPages.size()); ++page) {
    wchar_t text[32] = {};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 32;
    SendMessageW(tabs(), TCM_GETITEMW, static_cast<WPARAM>(page),
                 reinterpret_cast<LPARAM>(&item));
    EXPECT_EQ(std::wstring(text), wide(kFormPages[page]));
  }
  EXPECT_EQ(form->currentPage(), 0);

  HWND status = form->control(Control::状态条1);
  EXPECT_EQ(classOf(status), STATUSCLASSNAMEW);
  expectRect(rectIn(status, form->handle()),
             formControl(Control::状态条1).rect);
  EXPECT_EQ(SendMessageW(status, SB_GETPARTS, 0, 0), 1);
  EXPECT_EQ(form->statusText(), L"");
  EXPECT_TRUE(events.seen.empty()); // the form raises no created event

  // The manifest brings the common controls of version 6, whose buttons
  // know their ideal size (the system's older buttons do not).
  SIZE ideal{};
  EXPECT_TRUE(SendMessageW(form->control(Control::按钮1), BCM_GETIDEALSIZE, 0,
                           reinterpret_cast<LPARAM>(&ideal)));
}

// The window class of each control that place() makes (the picture boxes
// are windows of their own).
const wchar_t *windowClassOf(Control control) {
  switch (control) {
  case Control::标签1:
    return WC_STATICW;
  case Control::编辑框1:
  case Control::编辑框2:
    return WC_EDITW;
  case Control::超级列表框1:
    return WC_LISTVIEWW;
  case Control::按钮1:
  case Control::选择框1:
  case Control::单选框1:
  case Control::单选框2:
    return WC_BUTTONW;
  default:
    return nullptr;
  }
}

TEST_F(Win32FormTest, ControlsOnThePagesAsDesigned) {
  for (const FormControl &designed : kFormControls) {
    if (designed.page == kOnTheForm)
      continue;
    SCOPED_TRACE(std::string(controlName(designed.control)));
    form->showPage(designed.page);
    EXPECT_EQ(form->currentPage(), designed.page);
    HWND window = form->control(designed.control);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(IsWindowVisible(window));
    expectRect(rectIn(window, tabs()), designed.rect);
    if (const wchar_t *windowClass = windowClassOf(designed.control)) {
      EXPECT_EQ(classOf(window), windowClass);
    }
    EXPECT_EQ(form->text(designed.control), wide(startText(designed.control)));
    EXPECT_EQ(IsWindowEnabled(window) != FALSE, designed.enabled);
    EXPECT_EQ(form->isChecked(designed.control), designed.checked);
    // The controls of the other pages are hidden with their pages.
    for (const FormControl &other : kFormControls) {
      if (other.page != kOnTheForm && other.page != designed.page) {
        EXPECT_FALSE(IsWindowVisible(form->control(other.control)));
      }
    }
  }

  // Only the address box, 分析 and the album list take part in the tab
  // order, in that order (the layout's), also after a click has checked a
  // radio button; the check box and the radio button toggle as usual.
  form->showPage(1);
  SendMessageW(form->control(Control::选择框1), BM_CLICK, 0, 0);
  SendMessageW(form->control(Control::单选框1), BM_CLICK, 0, 0);
  EXPECT_FALSE(form->isChecked(Control::选择框1));
  EXPECT_TRUE(form->isChecked(Control::单选框1));
  HWND address = form->control(Control::编辑框1);
  HWND analyse = form->control(Control::按钮1);
  HWND list = form->control(Control::超级列表框1);
  EXPECT_EQ(GetNextDlgTabItem(form->handle(), address, FALSE), analyse);
  EXPECT_EQ(GetNextDlgTabItem(form->handle(), analyse, FALSE), list);
  EXPECT_EQ(GetNextDlgTabItem(form->handle(), list, FALSE), address);
  for (Control control : kAllControls) {
    const bool tabStop =
        (GetWindowLongW(form->control(control), GWL_STYLE) & WS_TABSTOP) != 0;
    EXPECT_EQ(tabStop, control == Control::编辑框1 ||
                           control == Control::按钮1 ||
                           control == Control::超级列表框1)
        << controlName(control);
  }
  // The donation picture on its own colour.
  EXPECT_TRUE(form->pictureBox(Control::图片框2).hasPicture());
  EXPECT_EQ(testing::printedPixel(form->control(Control::图片框2), {1, 1}),
            RGB(kDonationBackground.red, kDonationBackground.green,
                kDonationBackground.blue));
  EXPECT_FALSE(form->pictureBox(Control::图片框1).hasPicture());
}

TEST_F(Win32FormTest, AlbumListColumnsAndChangelog) {
  HWND list = form->control(Control::超级列表框1);
  EXPECT_EQ(GetWindowLongW(list, GWL_STYLE) & LVS_TYPEMASK, LVS_REPORT);
  EXPECT_EQ(GetWindowLongW(list, GWL_STYLE) & LVS_NOCOLUMNHEADER, 0);
  EXPECT_EQ(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
  for (int index = 0; index < kAlbumColumnCount; ++index) {
    wchar_t header[32] = {};
    LVCOLUMNW column{};
    column.mask = LVCF_TEXT | LVCF_WIDTH;
    column.pszText = header;
    column.cchTextMax = 32;
    ASSERT_TRUE(SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(index),
                             reinterpret_cast<LPARAM>(&column)));
    EXPECT_EQ(std::wstring(header), wide(kAlbumColumns[index].header));
    EXPECT_EQ(column.cx, kAlbumColumns[index].width);
  }
  LVCOLUMNW past{};
  past.mask = LVCF_WIDTH;
  EXPECT_FALSE(SendMessageW(list, LVM_GETCOLUMNW, kAlbumColumnCount,
                            reinterpret_cast<LPARAM>(&past)));

  HWND about = form->control(Control::编辑框2);
  const LONG style = GetWindowLongW(about, GWL_STYLE);
  EXPECT_NE(style & ES_MULTILINE, 0);
  EXPECT_NE(style & ES_READONLY, 0);
  EXPECT_NE(style & WS_VSCROLL, 0);
  // The pointer over the changelog is the arrow with a question mark.
  form->showPage(2);
  SetCursor(nullptr);
  SendMessageW(about, WM_SETCURSOR, reinterpret_cast<WPARAM>(about),
               MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, IDC_HELP));
}

// The text of a menu's item at `position`.
std::wstring menuText(HMENU menu, int position) {
  wchar_t text[64] = {};
  GetMenuStringW(menu, static_cast<UINT>(position), text, 64, MF_BYPOSITION);
  return text;
}

TEST_F(Win32FormTest, MenusAsDesigned) {
  // Each menu's items in the table's order; 菜单 is the pop-up itself.
  std::map<MenuItem, HMENU> menus{{MenuItem::菜单, form->popupMenu()}};
  std::map<MenuItem, int> counts;
  for (const FormMenuItem &entry : kFormMenu) {
    SCOPED_TRACE(std::string(menuItemName(entry.item)));
    ASSERT_TRUE(menus.contains(entry.menu));
    HMENU in = menus[entry.menu];
    const int position = counts[entry.menu]++;
    EXPECT_EQ(menuText(in, position), wide(menuItemName(entry.item)));
    HMENU submenu = GetSubMenu(in, position);
    EXPECT_EQ(submenu != nullptr, isMenu(entry.item));
    if (submenu != nullptr) {
      menus[entry.item] = submenu;
    } else {
      EXPECT_EQ(GetMenuItemID(in, position), Win32Form::commandOf(entry.item));
      EXPECT_FALSE(form->itemChecked(entry.item));
    }
  }
  for (const auto &[menu, handle] : menus)
    EXPECT_EQ(GetMenuItemCount(handle), counts[menu]) << menuItemName(menu);
}

TEST_F(Win32FormTest, RowsCellsStatusAndStates) {
  EXPECT_EQ(form->addRow(Control::超级列表框1, L"1"), 0);
  EXPECT_EQ(form->addRow(Control::超级列表框1, L"2"), 1);
  EXPECT_EQ(form->addRow(Control::编辑框1, L"x"), -1);
  form->setCell(Control::超级列表框1, 1, 1, wide("我赞过的"));
  form->setCell(Control::超级列表框1, 1, 3, L"2018-03-16");
  form->setCell(Control::超级列表框1, 2, 1, L"no such row");
  form->setCell(Control::超级列表框1, 0, 4, L"no such column");
  const std::wstring longName(700, L'相');
  form->setCell(Control::超级列表框1, 0, 1, longName);
  EXPECT_EQ(form->cellText(Control::超级列表框1, 0, 0), L"1");
  EXPECT_EQ(form->cellText(Control::超级列表框1, 0, 1), longName);
  EXPECT_EQ(form->cellText(Control::超级列表框1, 1, 1), wide("我赞过的"));
  EXPECT_EQ(form->cellText(Control::超级列表框1, 1, 3), L"2018-03-16");
  EXPECT_EQ(form->cellText(Control::超级列表框1, 1, 2), L"");
  EXPECT_EQ(form->cellText(Control::超级列表框1, 2, 0), L"");
  EXPECT_EQ(form->cellText(Control::超级列表框1, -1, 0), L"");
  EXPECT_EQ(form->cellText(Control::超级列表框1, 0, 4), L"");

  EXPECT_EQ(form->currentRow(Control::超级列表框1), -1);
  LVITEMW selected{};
  selected.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  selected.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(form->control(Control::超级列表框1), LVM_SETITEMSTATE, 1,
               reinterpret_cast<LPARAM>(&selected));
  EXPECT_EQ(form->currentRow(Control::超级列表框1), 1);
  form->clearRows(Control::超级列表框1);
  EXPECT_EQ(form->currentRow(Control::超级列表框1), -1);
  EXPECT_EQ(form->cellText(Control::超级列表框1, 0, 0), L"");
  EXPECT_EQ(form->addRow(Control::超级列表框1, L"1"), 0);

  form->setStatusText(0, wide("状态:正在分析相册数据"));
  form->setStatusText(1, L"no such part");
  EXPECT_EQ(form->statusText(), wide("状态:正在分析相册数据"));
  form->repaintNow(Control::状态条1);
  EXPECT_EQ(form->text(Control::状态条1), L"");
  EXPECT_EQ(form->text(Control::超级列表框1), L"");

  form->setDisabled(Control::按钮1, true);
  EXPECT_FALSE(IsWindowEnabled(form->control(Control::按钮1)));
  form->setDisabled(Control::按钮1, false);
  EXPECT_TRUE(IsWindowEnabled(form->control(Control::按钮1)));

  for (MenuItem size : kSizeItems)
    EXPECT_FALSE(form->itemChecked(size));
  form->setChecked(MenuItem::高清, true);
  form->setChecked(MenuItem::菜单, true); // no check mark to show
  EXPECT_TRUE(form->itemChecked(MenuItem::高清));
  EXPECT_FALSE(form->itemChecked(MenuItem::下载相册));
  form->setChecked(MenuItem::高清, false);
  EXPECT_FALSE(form->itemChecked(MenuItem::高清));
}

TEST_F(Win32FormTest, ButtonAndMenuChoicesRaiseTheirEvents) {
  form->showPage(1);
  SendMessageW(form->control(Control::按钮1), BM_CLICK, 0, 0);
  const auto choose = [&](MenuItem item) {
    SendMessageW(form->handle(), WM_COMMAND, Win32Form::commandOf(item), 0);
  };
  choose(MenuItem::下载相册);
  choose(MenuItem::超清);
  choose(MenuItem::缩略);
  EXPECT_EQ(events.seen, (std::vector<std::string>{"analyse", "download",
                                                   "size 超清", "size 缩略"}));
  // Check marks change only through setChecked.
  EXPECT_FALSE(form->itemChecked(MenuItem::超清));
}

TEST_F(Win32FormTest, MouseOnTheListTheChangelogAndTheAvatar) {
  form->showPage(1);
  pumpPending();
  clickAt(form->control(Control::超级列表框1), MOUSEEVENTF_RIGHTDOWN,
          MOUSEEVENTF_RIGHTUP);
  EXPECT_TRUE(seenSoon({"rightClick"}));

  // A disabled list gets no right-click.
  form->setDisabled(Control::超级列表框1, true);
  clickAt(form->control(Control::超级列表框1), MOUSEEVENTF_RIGHTDOWN,
          MOUSEEVENTF_RIGHTUP);
  form->showPage(2);
  pumpPending();
  // Every press on the changelog counts, the second of a double click too.
  clickAt(form->control(Control::编辑框2), MOUSEEVENTF_LEFTDOWN,
          MOUSEEVENTF_LEFTUP, 2);
  EXPECT_TRUE(seenSoon({"rightClick", "aboutPressed", "aboutPressed"}));

  // The avatar's pop-up only once it shows a picture.
  form->showPage(0);
  clickAt(form->control(Control::图片框1), MOUSEEVENTF_RIGHTDOWN,
          MOUSEEVENTF_RIGHTUP);
  pumpPending();
  EXPECT_EQ(FindWindowW(L"#32768", nullptr), nullptr);
}

// Presses and releases `keys` through the system's input queue.
void typeKeys(std::initializer_list<WORD> keys) {
  std::vector<INPUT> inputs;
  for (WORD key : keys) {
    for (DWORD flags : {DWORD{0}, DWORD{KEYEVENTF_KEYUP}}) {
      INPUT input{};
      input.type = INPUT_KEYBOARD;
      input.ki.wVk = key;
      input.ki.dwFlags = flags;
      inputs.push_back(input);
    }
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Once a pop-up menu shows, runs `then` from a timer inside the menu's own
// loop; answers whether one showed.
bool whenAMenuShows(Win32Form &form, std::function<void()> then) {
  bool shown = false;
  form.setTimer(7, 10, [&] {
    HWND menu = FindWindowW(L"#32768", nullptr);
    if (menu != nullptr && IsWindowVisible(menu) && !shown) {
      shown = true;
      form.killTimer(7);
      then();
    }
  });
  const bool seen = pumpUntil([&] { return shown; });
  form.killTimer(7);
  return seen;
}

TEST_F(Win32FormTest, PopUpMenuShowsTheMenuAndReturnsAtOnce) {
  form->popUpMenu(MenuItem::菜单);
  EXPECT_EQ(FindWindowW(L"#32768", nullptr), nullptr); // not yet: queued
  EXPECT_TRUE(whenAMenuShows(*form, [] { EndMenu(); }));
  pumpPending();
  EXPECT_TRUE(events.seen.empty()); // closing without a choice chooses none

  // Its first item chosen with the keyboard, as a person may.
  form->popUpMenu(MenuItem::菜单);
  EXPECT_TRUE(whenAMenuShows(*form, [] { typeKeys({VK_DOWN, VK_RETURN}); }));
  EXPECT_TRUE(seenSoon({"download"}));
}

// Presses `key` while `modifier` is held, through the system's input queue.
void typeChord(WORD modifier, WORD key) {
  std::vector<INPUT> inputs;
  for (const auto &[vk, flags] :
       {std::pair{modifier, DWORD{0}}, std::pair{key, DWORD{0}},
        std::pair{key, DWORD{KEYEVENTF_KEYUP}},
        std::pair{modifier, DWORD{KEYEVENTF_KEYUP}}}) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = flags;
    inputs.push_back(input);
  }
  SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// The keyboard alone: Enter in the address box analyses as 分析 does (not
// while 分析 is disabled), Tab walks the layout's order, and the Menu key
// and Shift+F10 open the list's menu below the selected row.
TEST_F(Win32FormTest, KeyboardEnterTabAndTheListsMenu) {
  form->showPage(1);
  HWND address = form->control(Control::编辑框1);
  HWND analyse = form->control(Control::按钮1);
  HWND list = form->control(Control::超级列表框1);
  SetFocus(address);
  typeKeys({VK_RETURN});
  EXPECT_TRUE(seenSoon({"analyse"}));
  // The second Enter is the handshake: had the first one counted while 分析
  // was disabled, there would be three.
  form->setDisabled(Control::按钮1, true);
  typeKeys({VK_RETURN});
  pumpPending();
  form->setDisabled(Control::按钮1, false);
  SetFocus(address);
  typeKeys({VK_RETURN});
  EXPECT_TRUE(seenSoon({"analyse", "analyse"}));

  for (HWND next : {analyse, list, address}) {
    typeKeys({VK_TAB});
    EXPECT_TRUE(pumpUntil([&] { return GetFocus() == next; }))
        << testing::windowString(next);
  }

  const std::vector<std::vector<std::wstring>> rows = {
      {L"1", L"甲"}, {L"2", L"乙"}, {L"3", L"丙"}};
  form->addRows(Control::超级列表框1, rows);
  LVITEMW selected{};
  selected.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  selected.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&selected));
  RECT row{};
  row.left = LVIR_BOUNDS;
  SendMessageW(list, LVM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&row));
  POINT below{row.left, row.bottom};
  ClientToScreen(list, &below);
  SetFocus(list);
  events.seen.clear();
  typeKeys({VK_APPS});
  EXPECT_TRUE(seenSoon({"rightClick"}));
  typeChord(VK_SHIFT, VK_F10);
  EXPECT_TRUE(seenSoon({"rightClick", "rightClick"}));
  // The menu the event asks for opens there, not at the pointer.
  SetCursorPos(5, 5);
  form->popUpMenu(MenuItem::菜单);
  RECT menu{};
  EXPECT_TRUE(whenAMenuShows(*form, [&] {
    GetWindowRect(FindWindowW(L"#32768", nullptr), &menu);
    EndMenu();
  }));
  EXPECT_EQ(menu.left, below.x);
  EXPECT_EQ(menu.top, below.y);
  pumpPending();

  // A keyboard request that opened no menu leaves the mouse's menu at the
  // pointer.
  events.seen.clear();
  typeKeys({VK_APPS});
  EXPECT_TRUE(seenSoon({"rightClick"}));
  clickAt(list, MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP);
  EXPECT_TRUE(seenSoon({"rightClick", "rightClick"}));
  POINT pointer{};
  GetCursorPos(&pointer);
  form->popUpMenu(MenuItem::菜单);
  EXPECT_TRUE(whenAMenuShows(*form, [&] {
    GetWindowRect(FindWindowW(L"#32768", nullptr), &menu);
    EndMenu();
  }));
  EXPECT_EQ(menu.left, pointer.x);
  EXPECT_EQ(menu.top, pointer.y);
  pumpPending();
}

TEST_F(Win32FormTest, TheAvatarsPopUpOffersSignOut) {
  form->setPicture(Control::图片框1, testing::resourceBytes(L"SMALL_BLUE_GIF"));
  ASSERT_TRUE(form->pictureBox(Control::图片框1).hasPicture());
  bool shown = false;
  form->setTimer(8, 10, [&] {
    if (!shown) {
      shown = true;
      clickAt(form->control(Control::图片框1), MOUSEEVENTF_RIGHTDOWN,
              MOUSEEVENTF_RIGHTUP);
    }
  });
  EXPECT_TRUE(whenAMenuShows(*form, [] { typeKeys({VK_DOWN, VK_RETURN}); }));
  form->killTimer(8);
  EXPECT_TRUE(seenSoon({"signOut"}));
}

TEST_F(Win32FormTest, CloseCallsClosingOnceAndDestroysTheWindow) {
  HWND window = form->handle();
  form->close();
  EXPECT_EQ(closings, 1);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(form->handle(), nullptr);
  EXPECT_EQ(form->control(Control::按钮1), nullptr);
  MSG quit{};
  EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  // Operations on a form without a window do nothing.
  form->setStatusText(0, L"late");
  EXPECT_EQ(form->addRow(Control::超级列表框1, L"1"), -1);
  EXPECT_EQ(form->currentRow(Control::超级列表框1), -1);
  EXPECT_FALSE(form->postWakeUp());
  form.reset();
  EXPECT_EQ(closings, 1);
}

} // namespace
} // namespace fotoloom
