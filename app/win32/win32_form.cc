#include "app/win32/win32_form.h"

#include <commctrl.h>
#include <uxtheme.h>
#include <windowsx.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "app/main_form_table.h"
#include "app/win32/window_text.h"
#include "platform/xmp_sidecar.h"

namespace fotoloom {

namespace {

constexpr wchar_t kFormClass[] = L"FotoloomMainWindow";
constexpr wchar_t kPageClass[] = L"FotoloomPage";
constexpr DWORD kFormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;

// Private messages of the form.
constexpr UINT kWakeUpMessage = WM_APP + 1;
constexpr UINT kShowMenuMessage = WM_APP + 2; // wParam: MenuItem, lParam: pos

// A control's id is 1000 plus its index in kAllControls, a menu command's 2000 plus its index in
// kAllMenuItems. Both kinds reach onCommand as a bare number, so the ranges must not meet, and the
// sign-out command at 2100 needs menu indexes to stay below 100.
constexpr int kFirstControlId = 1000;
constexpr UINT kFirstCommandId = 2000;
constexpr UINT kSignOutCommand = 2100;

void moveTo(HWND window, const RECT &rect) {
  SetWindowPos(window, nullptr, rect.left, rect.top, rect.right - rect.left,
               rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The index serves both as the slot in controls_ and as the offset of the window id. A value
// missing from the list would give the list's length, one past the last index.
std::size_t indexOf(Control control) {
  return static_cast<std::size_t>(std::ranges::find(kAllControls, control) -
                                  kAllControls.begin());
}

std::size_t indexOf(MenuItem item) {
  return static_cast<std::size_t>(std::ranges::find(kAllMenuItems, item) -
                                  kAllMenuItems.begin());
}

std::wstring fromUtf8(std::string_view utf8) {
  return windowTextFromUtf8(utf8);
}

std::wstring windowString(HWND window) {
  const int length = GetWindowTextLengthW(window);
  if (length <= 0)
    return {};
  // The extra character is room for the terminator. The reported length may be larger than the
  // real one, so the string is cut to what was actually copied.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

// Checking a radio button puts it into the tab order; this window keeps
// the tab order to the address box, 分析 and the album list.
void keepOutOfTabOrder(HWND control) {
  const LONG style = GetWindowLongW(control, GWL_STYLE);
  if ((style & WS_TABSTOP) != 0)
    SetWindowLongW(control, GWL_STYLE, style & ~WS_TABSTOP);
}

HFONT makeFont(int pixelHeight) {
  LOGFONTW face{};
  // A negative height asks for the height of the characters, a positive one for that of the whole
  // cell including internal leading.
  face.lfHeight = -pixelHeight;
  face.lfWeight = FW_NORMAL;
  face.lfCharSet = DEFAULT_CHARSET;
  face.lfQuality = CLEARTYPE_QUALITY;
  lstrcpynW(face.lfFaceName, L"Microsoft YaHei", LF_FACESIZE);
  return CreateFontIndirectW(&face);
}

void registerClasses(WNDPROC form, WNDPROC page) {
  // The static initialiser runs once per process, on the first form; later forms reuse the classes
  // and the procedures registered then.
  static const bool registered = [form, page] {
    INITCOMMONCONTROLSEX controls{sizeof(controls),
                                  ICC_TAB_CLASSES | ICC_LISTVIEW_CLASSES |
                                      ICC_BAR_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
    windowClass.lpfnWndProc = form;
    windowClass.lpszClassName = kFormClass;
    // The program's icon when the executable carries one.
    windowClass.hIcon = LoadIconW(GetModuleHandleW(nullptr), L"FOTOLOOM");
    const bool formClass = RegisterClassExW(&windowClass) != 0;
    windowClass.hIcon = nullptr;
    windowClass.lpfnWndProc = page;
    windowClass.lpszClassName = kPageClass;
    // The page class is registered first in this expression, so it is attempted even when the form
    // class failed.
    return RegisterClassExW(&windowClass) != 0 && formClass;
  }();
  (void)registered;
}

// The donation picture stored with the program (RCDATA "DONATION").
std::span<const std::uint8_t> donationPicture() {
  // The returned bytes belong to the loaded module and stay valid as long as it does, so nothing
  // has to be freed.
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC found = FindResourceW(module, L"DONATION", MAKEINTRESOURCEW(10));
  HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
  const void *bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
  if (bytes == nullptr)
    return {};
  return {static_cast<const std::uint8_t *>(bytes),
          static_cast<std::size_t>(SizeofResource(module, found))};
}

} // namespace

Win32Form::Win32Form(WindowEvents &events, std::function<void()> closing)
    : events_(events), closing_(std::move(closing)) {
  registerClasses(&Win32Form::procedure, &Win32Form::pageProcedure);
  // Made at the design's place first: only a window knows its monitor's
  // DPI, and the layout follows from that.
  CreateWindowExW(0, kFormClass, fromUtf8(kFormFrame.title).c_str(), kFormStyle,
                  kFormFrame.left, kFormFrame.top, kFormFrame.clientWidth,
                  kFormFrame.clientHeight, nullptr, nullptr,
                  GetModuleHandleW(nullptr), this);
  if (window_ == nullptr)
    return;
  const UINT dpi = GetDpiForWindow(window_);
  dpi_ = dpi != 0 ? dpi : USER_DEFAULT_SCREEN_DPI;
  build();
  layOut({scaled(kFormFrame.left), scaled(kFormFrame.top)});
}

Win32Form::~Win32Form() {
  // Set first so that a WM_CLOSE handled while the window goes down cannot call closing_ on a form
  // being destroyed.
  closed_ = true;
  if (window_ != nullptr)
    DestroyWindow(window_);
}

HWND Win32Form::control(Control control) const {
  return controls_[indexOf(control)];
}

// Anything but 图片框2 yields the first box, so callers check the control beforehand, as setPicture
// does.
PictureBox &Win32Form::pictureBox(Control control) const {
  return control == Control::图片框2 ? *picture2_ : *picture1_;
}

UINT Win32Form::commandOf(MenuItem item) {
  return kFirstCommandId + static_cast<UINT>(indexOf(item));
}

int Win32Form::scaled(int designed) const {
  return MulDiv(designed, static_cast<int>(dpi_), USER_DEFAULT_SCREEN_DPI);
}

RECT Win32Form::scaledRect(Control control) const {
  const FormRect rect = formControl(control).rect;
  return {scaled(rect.left), scaled(rect.top), scaled(rect.left + rect.width),
          scaled(rect.top + rect.height)};
}

void Win32Form::layOut(POINT origin) {
  // The controls take the new fonts before the old ones go.
  UniqueFont font(makeFont(scaled(kFormFontPixels)));
  UniqueFont changelogFont(makeFont(scaled(kChangelogFontPixels)));
  for (HWND made : controls_) {
    if (made != nullptr)
      SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font.get()),
                   FALSE);
  }
  SendMessageW(control(Control::编辑框2), WM_SETFONT,
               reinterpret_cast<WPARAM>(changelogFont.get()), FALSE);
  font_ = std::move(font);
  changelogFont_ = std::move(changelogFont);

  HWND tabs = control(Control::选择夹1);
  const RECT tabRect = scaledRect(Control::选择夹1);
  moveTo(tabs, tabRect);
  RECT display{0, 0, tabRect.right - tabRect.left,
               tabRect.bottom - tabRect.top};
  SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  pageOrigin_ = {display.left, display.top};
  for (HWND page : pages_)
    moveTo(page, display);
  moveTo(control(Control::状态条1), scaledRect(Control::状态条1));
  for (const FormControl &designed : kFormControls) {
    if (designed.page != kOnTheForm)
      moveTo(control(designed.control), inPage(scaledRect(designed.control)));
  }
  HWND list = control(Control::超级列表框1);
  for (int column = 0; column < kAlbumColumnCount; ++column) {
    SendMessageW(list, LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(column),
                 scaled(kAlbumColumns[column].width));
  }
  // Pictures at the same scale as the text, in their boxes' new sizes.
  picture1_->setDpi(dpi_);
  picture2_->setDpi(dpi_);

  // The frame as the window has it now, rather than the metrics of the
  // DPI (AdjustWindowRectExForDpi): a system that draws frames at one scale
  // for every monitor (Wine) would otherwise cut the client area short.
  RECT outer{};
  RECT client{};
  GetWindowRect(window_, &outer);
  GetClientRect(window_, &client);
  SetWindowPos(window_, nullptr, origin.x, origin.y,
               scaled(kFormFrame.clientWidth) + (outer.right - outer.left) -
                   client.right,
               scaled(kFormFrame.clientHeight) + (outer.bottom - outer.top) -
                   client.bottom,
               SWP_NOZORDER | SWP_NOACTIVATE);
  RedrawWindow(window_, nullptr, nullptr,
               RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

RECT Win32Form::inPage(RECT designed) const {
  // The pages sit inside the tab control; the form gives positions relative
  // to the tab control itself.
  OffsetRect(&designed, -pageOrigin_.x, -pageOrigin_.y);
  return designed;
}

HWND Win32Form::place(Control control, const wchar_t *windowClass, DWORD style,
                      DWORD extendedStyle) {
  const FormControl &designed = formControl(control);
  const RECT rect = inPage(scaledRect(control));
  const std::wstring text = fromUtf8(startText(control));
  HWND made = CreateWindowExW(
      extendedStyle, windowClass, text.c_str(),
      WS_CHILD | WS_VISIBLE | (designed.enabled ? 0 : WS_DISABLED) | style,
      rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
      pages_[static_cast<std::size_t>(designed.page)],
      reinterpret_cast<HMENU>(
          static_cast<INT_PTR>(kFirstControlId + indexOf(control))),
      GetModuleHandleW(nullptr), nullptr);
  SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  if (designed.checked) {
    SendMessageW(made, BM_SETCHECK, BST_CHECKED, 0);
    keepOutOfTabOrder(made);
  }
  controls_[indexOf(control)] = made;
  return made;
}

void Win32Form::build() {
  font_.reset(makeFont(scaled(kFormFontPixels)));
  changelogFont_.reset(makeFont(scaled(kChangelogFontPixels)));
  HINSTANCE instance = GetModuleHandleW(nullptr);

  const RECT tabRect = scaledRect(Control::选择夹1);
  HWND tabs =
      CreateWindowExW(WS_EX_CONTROLPARENT, WC_TABCONTROLW, L"",
                      WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
                      tabRect.left, tabRect.top, tabRect.right - tabRect.left,
                      tabRect.bottom - tabRect.top, window_,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(
                          kFirstControlId + indexOf(Control::选择夹1))),
                      instance, nullptr);
  controls_[indexOf(Control::选择夹1)] = tabs;
  SendMessageW(tabs, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()), FALSE);
  for (std::size_t page = 0; page < kFormPages.size(); ++page) {
    std::wstring name = fromUtf8(kFormPages[page]);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = name.data();
    SendMessageW(tabs, TCM_INSERTITEMW, static_cast<WPARAM>(page),
                 reinterpret_cast<LPARAM>(&item));
  }
  RECT display{0, 0, tabRect.right - tabRect.left,
               tabRect.bottom - tabRect.top};
  SendMessageW(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display));
  pageOrigin_ = {display.left, display.top};
  for (std::size_t page = 0; page < pages_.size(); ++page) {
    pages_[page] = CreateWindowExW(
        WS_EX_CONTROLPARENT, kPageClass, L"",
        WS_CHILD | (page == 0 ? WS_VISIBLE : 0), display.left, display.top,
        display.right - display.left, display.bottom - display.top, tabs,
        nullptr, instance, this);
  }

  const RECT statusRect = scaledRect(Control::状态条1);
  HWND status = CreateWindowExW(
      0, STATUSCLASSNAMEW, L"",
      WS_CHILD | WS_VISIBLE | CCS_NOPARENTALIGN | CCS_NORESIZE | CCS_NODIVIDER,
      statusRect.left, statusRect.top, statusRect.right - statusRect.left,
      statusRect.bottom - statusRect.top, window_,
      reinterpret_cast<HMENU>(
          static_cast<INT_PTR>(kFirstControlId + indexOf(Control::状态条1))),
      instance, nullptr);
  controls_[indexOf(Control::状态条1)] = status;
  SendMessageW(status, WM_SETFONT, reinterpret_cast<WPARAM>(font_.get()),
               FALSE);
  const int wholeWidth[] = {-1};
  SendMessageW(status, SB_SETPARTS, 1, reinterpret_cast<LPARAM>(wholeWidth));

  picture1_ = std::make_unique<PictureBox>(
      pages_[static_cast<std::size_t>(formControl(Control::图片框1).page)],
      kFirstControlId + static_cast<int>(indexOf(Control::图片框1)),
      inPage(scaledRect(Control::图片框1)));
  controls_[indexOf(Control::图片框1)] = picture1_->handle();
  // Forgetting the account hides behind a right click on its avatar, so
  // that the page keeps its layout.
  picture1_->onRightClick([this] {
    if (picture1_->hasPicture()) {
      POINT at{};
      GetCursorPos(&at);
      trackMenu(accountMenu_.get(), at);
    }
  });

  place(Control::标签1, WC_STATICW, SS_LEFT | SS_CENTERIMAGE, 0);
  place(Control::编辑框1, WC_EDITW, WS_TABSTOP | ES_AUTOHSCROLL,
        WS_EX_CLIENTEDGE);
  place(Control::按钮1, WC_BUTTONW, WS_TABSTOP | BS_PUSHBUTTON, 0);
  HWND list = place(Control::超级列表框1, WC_LISTVIEWW,
                    WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS,
                    WS_EX_CLIENTEDGE);
  SetWindowSubclass(list, &Win32Form::listProcedure, 2,
                    reinterpret_cast<DWORD_PTR>(this));
  SendMessageW(list, LVM_SETEXTENDEDLISTVIEWSTYLE,
               LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES,
               LVS_EX_FULLROWSELECT | LVS_EX_GRIDLINES);
  for (int column = 0; column < kAlbumColumnCount; ++column) {
    std::wstring header = fromUtf8(kAlbumColumns[column].header);
    LVCOLUMNW item{};
    item.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
    item.pszText = header.data();
    item.cx = scaled(kAlbumColumns[column].width);
    item.iSubItem = column;
    SendMessageW(list, LVM_INSERTCOLUMNW, static_cast<WPARAM>(column),
                 reinterpret_cast<LPARAM>(&item));
  }
  place(Control::选择框1, WC_BUTTONW, BS_AUTOCHECKBOX, 0);
  place(Control::单选框1, WC_BUTTONW, WS_GROUP | BS_AUTORADIOBUTTON, 0);
  place(Control::单选框2, WC_BUTTONW, BS_AUTORADIOBUTTON, 0);

  HWND about =
      place(Control::编辑框2, WC_EDITW,
            WS_GROUP | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL,
            WS_EX_CLIENTEDGE);
  SendMessageW(about, WM_SETFONT,
               reinterpret_cast<WPARAM>(changelogFont_.get()), FALSE);
  SetWindowSubclass(about, &Win32Form::aboutTextProcedure, 1,
                    reinterpret_cast<DWORD_PTR>(this));

  picture2_ = std::make_unique<PictureBox>(
      pages_[static_cast<std::size_t>(formControl(Control::图片框2).page)],
      kFirstControlId + static_cast<int>(indexOf(Control::图片框2)),
      inPage(scaledRect(Control::图片框2)));
  controls_[indexOf(Control::图片框2)] = picture2_->handle();
  picture2_->setBackground(RGB(kDonationBackground.red,
                               kDonationBackground.green,
                               kDonationBackground.blue));
  picture2_->setImageBytes(donationPicture());

  pageBrush_.reset(CreateSolidBrush(GetSysColor(COLOR_WINDOW)));
  buildMenus();
  // The tab order follows the layout: the address box, 分析, the list.
  SetWindowPos(control(Control::按钮1), control(Control::编辑框1), 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  SetWindowPos(list, control(Control::按钮1), 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void Win32Form::buildMenus() {
  menuBar_.reset(CreateMenu());
  popup_ = CreatePopupMenu();
  menus_[indexOf(MenuItem::菜单)] = popup_;
  const auto append = [](HMENU menu, UINT flags, UINT_PTR id,
                         std::string_view utf8) {
    const std::wstring text = fromUtf8(utf8);
    AppendMenuW(menu, MF_STRING | flags, id, text.c_str());
  };
  for (const FormMenuItem &entry : kFormMenu) {
    HMENU parent = menus_[indexOf(entry.menu)];
    if (isMenu(entry.item)) {
      HMENU submenu = CreatePopupMenu();
      menus_[indexOf(entry.item)] = submenu;
      append(parent, MF_POPUP, reinterpret_cast<UINT_PTR>(submenu),
             menuItemName(entry.item));
    } else {
      // This build writes no sidecars: their item stays greyed.
      const bool unavailable = entry.item == MenuItem::保存照片说明 &&
                               !platform::xmpSidecarsAvailable();
      append(parent, MF_UNCHECKED | (unavailable ? MF_GRAYED : 0),
             commandOf(entry.item), menuItemName(entry.item));
    }
  }
  // The bar owns 菜单 (and 菜单 its submenu); no window shows the bar.
  append(menuBar_.get(), MF_POPUP, reinterpret_cast<UINT_PTR>(popup_),
         menuItemName(MenuItem::菜单));

  accountMenu_.reset(CreatePopupMenu());
  append(accountMenu_.get(), 0, kSignOutCommand, kSignOutItem);
}

// Gives -1 when no tab is selected, a value that showPage ignores.
int Win32Form::currentPage() const {
  return static_cast<int>(
      SendMessageW(control(Control::选择夹1), TCM_GETCURSEL, 0, 0));
}

void Win32Form::showPage(int page) {
  if (page < 0 || page >= static_cast<int>(pages_.size()))
    return;
  // Selecting a tab by message raises no TCN_SELCHANGE, so this does not lead back here through
  // handle. When the user clicked the tab it is already selected and the message changes nothing.
  SendMessageW(control(Control::选择夹1), TCM_SETCURSEL,
               static_cast<WPARAM>(page), 0);
  for (std::size_t shown = 0; shown < pages_.size(); ++shown) {
    ShowWindow(pages_[shown],
               static_cast<int>(shown) == page ? SW_SHOWNA : SW_HIDE);
  }
}

bool Win32Form::itemChecked(MenuItem item) const {
  if (isMenu(item))
    return false;
  return (GetMenuState(popup_, commandOf(item), MF_BYCOMMAND) & MF_CHECKED) !=
         0;
}

// Returns at once; wakeUp_ runs later, when the window's thread handles the message. False means
// that no wake-up will follow, because the window is gone or the queue refused the message.
bool Win32Form::postWakeUp() const {
  return window_ != nullptr &&
         PostMessageW(window_, kWakeUpMessage, 0, 0) != FALSE;
}

void Win32Form::setDisabled(Control control, bool disabled) {
  if (HWND target = this->control(control))
    EnableWindow(target, disabled ? FALSE : TRUE);
}

// Covers the controls whose content is their window text. Others give an empty string; the status
// bar and the list have statusText and cellText.
std::wstring Win32Form::text(Control control) const {
  switch (control) {
  case Control::标签1:
  case Control::编辑框1:
  case Control::按钮1:
  case Control::选择框1:
  case Control::单选框1:
  case Control::单选框2:
  case Control::编辑框2:
    return windowString(this->control(control));
  default:
    return {};
  }
}

void Win32Form::setPicture(Control control,
                           std::span<const std::uint8_t> image) {
  if (control == Control::图片框1 || control == Control::图片框2)
    pictureBox(control).setImageBytes(image);
}

void Win32Form::setStatusText(int part, std::wstring_view text) {
  if (part != 0)
    return;
  // A string view need not end in a null character, which the message requires, hence the copy.
  const std::wstring shown(text);
  SendMessageW(control(Control::状态条1), SB_SETTEXTW, 0,
               reinterpret_cast<LPARAM>(shown.c_str()));
}

std::wstring Win32Form::statusText() const {
  HWND status = control(Control::状态条1);
  if (status == nullptr)
    return {};
  // The low word is the length and the high word the drawing style. The length excludes the
  // terminator, which SB_GETTEXTW writes too, so the buffer has one character more until it is cut
  // back.
  const auto length = LOWORD(SendMessageW(status, SB_GETTEXTLENGTHW, 0, 0));
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  SendMessageW(status, SB_GETTEXTW, 0, reinterpret_cast<LPARAM>(text.data()));
  text.resize(length);
  return text;
}

void Win32Form::repaintNow(Control control) {
  if (HWND target = this->control(control)) {
    // RDW_UPDATENOW paints before the call returns, so the change shows even if the thread then
    // stays busy and handles no messages.
    RedrawWindow(target, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
}

// Guards the row methods against other controls and against the time after the window's
// destruction, when the stored handle is null.
bool Win32Form::isList(Control control) const {
  return control == Control::超级列表框1 && this->control(control) != nullptr;
}

void Win32Form::clearRows(Control control) {
  if (isList(control))
    SendMessageW(this->control(control), LVM_DELETEALLITEMS, 0, 0);
}

int Win32Form::addRow(Control control, std::wstring_view text) {
  if (!isList(control))
    return -1;
  HWND list = this->control(control);
  std::wstring cell(text);
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  // The current count is the index after the last row: with three rows the new one is inserted at
  // 3. The index returned by the list is what callers pass to setCell to fill the other columns.
  item.iItem = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  item.pszText = cell.data();
  return static_cast<int>(
      SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

void Win32Form::addRows(Control control,
                        std::span<const std::vector<std::wstring>> rows) {
  if (!isList(control) || rows.empty())
    return;
  HWND list = this->control(control);
  const auto first =
      static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
  // Room for every row at once and no painting until all are in.
  SendMessageW(list, LVM_SETITEMCOUNT, static_cast<WPARAM>(first) + rows.size(),
               LVSICF_NOINVALIDATEALL);
  SendMessageW(list, WM_SETREDRAW, FALSE, 0);
  int next = first;
  for (const std::vector<std::wstring> &cells : rows) {
    std::wstring cell = cells.empty() ? std::wstring() : cells[0];
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iItem = next;
    item.pszText = cell.data();
    const auto row = static_cast<int>(SendMessageW(
        list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
    if (row < 0)
      break;
    for (std::size_t i = 1;
         i < cells.size() && i < static_cast<std::size_t>(kAlbumColumnCount);
         ++i) {
      cell = cells[i];
      LVITEMW sub{};
      sub.iSubItem = static_cast<int>(i);
      sub.pszText = cell.data();
      SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
                   reinterpret_cast<LPARAM>(&sub));
    }
    ++next;
  }
  SendMessageW(list, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list, nullptr, TRUE);
}

void Win32Form::setCell(Control control, int row, int column,
                        std::wstring_view text) {
  if (!isList(control) || column < 0 || column >= kAlbumColumnCount || row < 0)
    return;
  HWND list = this->control(control);
  if (row >= static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)))
    return;
  std::wstring cell(text);
  LVITEMW item{};
  item.iSubItem = column;
  item.pszText = cell.data();
  SendMessageW(list, LVM_SETITEMTEXTW, static_cast<WPARAM>(row),
               reinterpret_cast<LPARAM>(&item));
}

int Win32Form::currentRow(Control control) const {
  if (!isList(control))
    return -1;
  // Starting from -1 searches from the first row. The list allows a single selection, so the first
  // hit is the selection; without one the answer is -1.
  return static_cast<int>(SendMessageW(this->control(control), LVM_GETNEXTITEM,
                                       static_cast<WPARAM>(-1), LVNI_SELECTED));
}

std::wstring Win32Form::cellText(Control control, int row, int column) const {
  if (!isList(control) || column < 0 || column >= kAlbumColumnCount || row < 0)
    return {};
  HWND list = this->control(control);
  if (row >= static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0)))
    return {};
  // The list answers how much it copied, never how long the text is: grow
  // the buffer until the text fits with room to spare.
  std::vector<wchar_t> buffer(256);
  for (;;) {
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer.data();
    item.cchTextMax = static_cast<int>(buffer.size());
    const auto copied = static_cast<std::size_t>(
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                     reinterpret_cast<LPARAM>(&item)));
    if (copied + 1 < buffer.size())
      return std::wstring(item.pszText, copied);
    buffer.resize(buffer.size() * 4);
  }
}

void Win32Form::popUpMenu(MenuItem menu) {
  if (window_ == nullptr || !isMenu(menu))
    return;
  POINT at{};
  if (menuAnchor_)
    at = *std::exchange(menuAnchor_, std::nullopt);
  else
    GetCursorPos(&at);
  PostMessageW(window_, kShowMenuMessage, indexOf(menu),
               MAKELPARAM(static_cast<short>(at.x), static_cast<short>(at.y)));
}

void Win32Form::trackMenu(HMENU menu, POINT at) {
  // The menu closes when the user clicks elsewhere only while the window is
  // in the foreground; the null message afterwards is the documented way to
  // let the menu's loop see that click.
  SetForegroundWindow(window_);
  // Does not return until the menu closes. The choice is not in the result but arrives at the form
  // as WM_COMMAND.
  TrackPopupMenuEx(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x,
                   at.y, window_, nullptr);
  PostMessageW(window_, WM_NULL, 0, 0);
}

void Win32Form::setChecked(MenuItem item, bool checked) {
  if (isMenu(item))
    return;
  CheckMenuItem(popup_, commandOf(item),
                MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

bool Win32Form::isChecked(Control control) const {
  // Only these three have a check state to ask for; everything else counts as unchecked.
  if (control != Control::选择框1 && control != Control::单选框1 &&
      control != Control::单选框2) {
    return false;
  }
  return SendMessageW(this->control(control), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Form::setTimer(UINT_PTR id, UINT ms, std::function<void()> handler) {
  if (window_ == nullptr)
    return;
  // Using an id again replaces both its handler and its interval. The handler then runs at every
  // interval until killTimer.
  timers_[id] = std::move(handler);
  SetTimer(window_, id, ms, nullptr);
}

void Win32Form::killTimer(UINT_PTR id) {
  if (window_ != nullptr)
    KillTimer(window_, id);
  // A WM_TIMER already in the queue survives KillTimer; with the entry erased, handle finds no
  // handler and drops it.
  timers_.erase(id);
}

void Win32Form::close() {
  // Sent rather than posted, so closing_ and the window's destruction are done when this returns.
  if (window_ != nullptr)
    SendMessageW(window_, WM_CLOSE, 0, 0);
}

void Win32Form::onCommand(UINT id, UINT code) {
  // Enter, which the dialog manager reports as IDOK: in the address box it
  // does what 分析 does, while 分析 may be pressed.
  if (id == IDOK) {
    if (GetFocus() == control(Control::编辑框1) &&
        IsWindowEnabled(control(Control::按钮1)))
      events_.onAnalyseClicked();
    return;
  }
  if (id == kFirstControlId + indexOf(Control::按钮1)) {
    if (code == BN_CLICKED)
      events_.onAnalyseClicked();
    return;
  }
  if (id == kFirstControlId + indexOf(Control::单选框1) ||
      id == kFirstControlId + indexOf(Control::单选框2)) {
    keepOutOfTabOrder(control(Control::单选框1));
    keepOutOfTabOrder(control(Control::单选框2));
    return;
  }
  if (id == kSignOutCommand) {
    events_.onSignOutSelected();
    return;
  }
  if (id == commandOf(MenuItem::下载相册)) {
    events_.onDownloadSelected();
    return;
  }
  if (id == commandOf(MenuItem::保存照片说明)) {
    events_.onSidecarsToggled();
    return;
  }
  for (MenuItem size : kSizeItems) {
    if (id == commandOf(size)) {
      events_.onSizeSelected(size);
      return;
    }
  }
}

void Win32Form::onListMenuKey() {
  HWND list = control(Control::超级列表框1);
  if (!IsWindowEnabled(list))
    return;
  // The menu opens below the selected row, or at the list's corner when no
  // row is selected, as a right click there would.
  POINT at{0, 0};
  const int row = currentRow(Control::超级列表框1);
  RECT item{};
  item.left = LVIR_BOUNDS;
  if (row >= 0 && SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row),
                               reinterpret_cast<LPARAM>(&item)) != FALSE)
    at = {item.left, item.bottom};
  ClientToScreen(list, &at);
  menuAnchor_ = at;
  swallowF10Release_ = GetKeyState(VK_F10) < 0;
  events_.onListRightClick();
}

LRESULT Win32Form::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_COMMAND:
    onCommand(LOWORD(wParam), HIWORD(wParam));
    return 0;
  case WM_NOTIFY: {
    const auto *header = reinterpret_cast<const NMHDR *>(lParam);
    if (header->hwndFrom == control(Control::选择夹1) &&
        header->code == TCN_SELCHANGE) {
      showPage(currentPage());
    } else if (header->hwndFrom == control(Control::超级列表框1) &&
               header->code == NM_RCLICK) {
      menuAnchor_.reset(); // the mouse's menu opens at the pointer
      events_.onListRightClick();
    }
    return 0;
  }
  case WM_CONTEXTMENU:
    // From the keyboard (the Menu key, Shift+F10) the point is -1, -1; the
    // mouse's right click already came as NM_RCLICK.
    if (reinterpret_cast<HWND>(wParam) == control(Control::超级列表框1) &&
        GET_X_LPARAM(lParam) == -1 && GET_Y_LPARAM(lParam) == -1) {
      onListMenuKey();
      return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
  case WM_CTLCOLORSTATIC: {
    auto dc = reinterpret_cast<HDC>(wParam);
    if (reinterpret_cast<HWND>(lParam) == control(Control::编辑框2)) {
      // The read-only changelog reads as text on paper, not as a greyed box.
      SetBkColor(dc, GetSysColor(COLOR_WINDOW));
      return reinterpret_cast<LRESULT>(pageBrush_.get());
    }
    // Labels and buttons on a page show the page behind them.
    SetBkMode(dc, TRANSPARENT);
    return reinterpret_cast<LRESULT>(GetStockObject(NULL_BRUSH));
  }
  case WM_TIMER: {
    const auto found = timers_.find(static_cast<UINT_PTR>(wParam));
    if (found != timers_.end()) {
      // A copy: the handler may kill or replace its own timer.
      const std::function<void()> handler = found->second;
      handler();
    }
    return 0;
  }
  case kWakeUpMessage:
    if (wakeUp_)
      wakeUp_();
    return 0;
  case kShowMenuMessage: {
    const MenuItem item =
        kAllMenuItems[std::min<std::size_t>(wParam, kAllMenuItems.size() - 1)];
    if (HMENU menu = menus_[indexOf(item)])
      trackMenu(menu, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
    return 0;
  }
  case WM_DPICHANGED: {
    // Moved to a monitor of another scale: the same design at the new one,
    // where the system suggests.
    dpi_ = HIWORD(wParam);
    const auto *suggested = reinterpret_cast<const RECT *>(lParam);
    layOut({suggested->left, suggested->top});
    return 0;
  }
  case WM_CLOSE:
    if (!closed_) {
      closed_ = true;
      if (closing_)
        closing_();
    }
    DestroyWindow(window_);
    return 0;
  case WM_DESTROY:
    PostQuitMessage(0);
    return 0;
  default:
    return DefWindowProcW(window_, message, wParam, lParam);
  }
}

LRESULT CALLBACK Win32Form::procedure(HWND window, UINT message, WPARAM wParam,
                                      LPARAM lParam) {
  // This message carries the creation parameter, and from here on the form is found through the
  // window's user data. Messages that come earlier find no form and get default handling.
  if (message == WM_NCCREATE) {
    auto *form = static_cast<Win32Form *>(
        reinterpret_cast<const CREATESTRUCTW *>(lParam)->lpCreateParams);
    form->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(form));
  }
  auto *form =
      reinterpret_cast<Win32Form *>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (form == nullptr)
    return DefWindowProcW(window, message, wParam, lParam);
  // The last message the window receives. Clearing the user data and the handles makes later calls
  // on the form object see that the window is gone instead of using dead handles.
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
    form->window_ = nullptr;
    form->controls_.fill(nullptr);
    form->pages_.fill(nullptr);
    // Uses the `window` parameter, because window_, which handle would pass on, is already null.
    return DefWindowProcW(window, message, wParam, lParam);
  }
  return form->handle(message, wParam, lParam);
}

LRESULT CALLBACK Win32Form::pageProcedure(HWND page, UINT message,
                                          WPARAM wParam, LPARAM lParam) {
  switch (message) {
  case WM_ERASEBKGND: {
    auto dc = reinterpret_cast<HDC>(wParam);
    // The tab control's own body shows through, themed or not.
    if (IsAppThemed() &&
        SUCCEEDED(DrawThemeParentBackground(page, dc, nullptr))) {
      return 1;
    }
    RECT client{};
    GetClientRect(page, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    return 1;
  }
  case WM_COMMAND:
  case WM_NOTIFY:
  case WM_CONTEXTMENU:
  case WM_CTLCOLORSTATIC:
  case WM_CTLCOLORBTN:
  case WM_CTLCOLOREDIT:
    // The form handles the controls' messages wherever they sit.
    return SendMessageW(GetAncestor(page, GA_ROOT), message, wParam, lParam);
  default:
    return DefWindowProcW(page, message, wParam, lParam);
  }
}

LRESULT CALLBACK Win32Form::listProcedure(HWND window, UINT message,
                                          WPARAM wParam, LPARAM lParam,
                                          UINT_PTR, DWORD_PTR form) {
  auto *self = reinterpret_cast<Win32Form *>(form);
  switch (message) {
  case WM_SYSKEYUP:
    if (wParam == VK_F10 && self->swallowF10Release_) {
      self->swallowF10Release_ = false;
      return 0;
    }
    break;
  case WM_NCDESTROY:
    RemoveWindowSubclass(window, &Win32Form::listProcedure, 2);
    break;
  default:
    break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

LRESULT CALLBACK Win32Form::aboutTextProcedure(HWND window, UINT message,
                                               WPARAM wParam, LPARAM lParam,
                                               UINT_PTR, DWORD_PTR form) {
  switch (message) {
  case WM_SETCURSOR:
    if (LOWORD(lParam) == HTCLIENT) {
      // The box would otherwise set its text cursor. Returning TRUE ends the handling for the text
      // area, while the scroll bar and the border keep their usual cursors.
      SetCursor(LoadCursorW(nullptr, IDC_HELP));
      return TRUE;
    }
    break;
  case WM_LBUTTONDOWN:
  case WM_LBUTTONDBLCLK: // the second press of a double click
    // The press still goes on to the edit box afterwards, so selecting text keeps working.
    reinterpret_cast<Win32Form *>(form)->events_.onAboutTextPressed();
    break;
  case WM_NCDESTROY:
    // The subclass has to be removed before its window is gone. The message then continues to the
    // box's own procedure for its cleanup.
    RemoveWindowSubclass(window, &Win32Form::aboutTextProcedure, 1);
    break;
  default:
    break;
  }
  return DefSubclassProc(window, message, wParam, lParam);
}

} // namespace fotoloom
