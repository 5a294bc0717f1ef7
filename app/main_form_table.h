// The main window's form as designed: the window, the pages, where each
// control sits with its text and first state, the album list's columns and
// the menus. The Qt and the Win32 form build from it; their tests check
// the built window against it.
//
// Threads: constants, which any thread may read.
#pragma once

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "app/changelog.h"
#include "job_api/controls.h"

namespace fotoloom {

// A rectangle by its left, top, width and height, in pixels.
struct FormRect {
  int left;
  int top;
  int width;
  int height;
};

// The top-level window: its title, the top-left corner of its frame on the
// screen and the size of its client area, which does not change.
struct FormFrame {
  std::string_view title;
  int left;
  int top;
  int clientWidth;
  int clientHeight;
};

inline constexpr FormFrame kFormFrame{"FotoloomV7.2", 50, 50, 522, 482};

// The tab control's pages (UTF-8), in order; the first shows at start.
inline constexpr std::array<std::string_view, 3> kFormPages = {"登录", "相册",
                                                               "关于"};

// The page of a control that sits on the form itself.
inline constexpr int kOnTheForm = -1;

// One control as designed.
struct FormControl {
  Control control;
  // kOnTheForm, with `rect` in the client area; or an index of kFormPages,
  // with `rect` relative to the tab control (wherever the toolkit puts the
  // page inside it).
  int page;
  FormRect rect;
  // The text at start (UTF-8); none for 编辑框1, which starts with the
  // sample profile address of the settings (see startText).
  std::optional<std::string_view> text;
  bool enabled;
  bool checked; // the check box and the radio buttons
};

inline constexpr FormControl kFormControls[] = {
    {Control::选择夹1, kOnTheForm, {16, 16, 496, 440}, "", true, false},
    {Control::状态条1, kOnTheForm, {0, 462, 522, 20}, "", true, false},
    {Control::图片框1, 0, {136, 144, 182, 182}, "", true, false},
    {Control::标签1, 1, {18, 37, 62, 24}, "微博主页", true, false},
    {Control::编辑框1, 1, {73, 37, 335, 24}, std::nullopt, true, false},
    {Control::按钮1, 1, {416, 36, 64, 25}, "分析", true, false},
    {Control::超级列表框1, 1, {16, 72, 464, 320}, "", true, false},
    {Control::选择框1,
     1,
     {16, 400, 140, 24},
     "下载完成自动打开目录",
     true,
     true},
    {Control::单选框1,
     1,
     {182, 400, 140, 24},
     "照片使用原始编号命名",
     true,
     true},
    {Control::单选框2,
     1,
     {339, 400, 140, 24},
     "照片使用微博内容命名",
     true,
     false},
    {Control::编辑框2, 2, {8, 40, 235, 368}, kChangelogText, true, false},
    {Control::图片框2, 2, {248, 40, 235, 368}, "", true, false},
};

// The table's row of a control (every control has one).
constexpr const FormControl &formControl(Control control) {
  return *std::ranges::find(kFormControls, control, &FormControl::control);
}

// The text a control starts with (UTF-8): the table's, or for 编辑框1 the
// sample profile address, read afresh from the settings.
std::string startText(Control control);

// The pixel heights of the form's font and of the changelog's smaller one,
// in which a row of 32 "=" stays on one line.
inline constexpr int kFormFontPixels = 12;
inline constexpr int kChangelogFontPixels = 11;

// The colour behind the donation picture in 图片框2.
struct FormColour {
  int red;
  int green;
  int blue;
};
inline constexpr FormColour kDonationBackground{92, 146, 239};

// The album list's columns, left to right: header (UTF-8) and width.
struct FormColumn {
  std::string_view header;
  int width;
};
inline constexpr FormColumn kAlbumColumns[] = {
    {"序号", 50}, {"相册名", 180}, {"照片数", 100}, {"创建时间", 120}};
inline constexpr int kAlbumColumnCount =
    static_cast<int>(std::size(kAlbumColumns));

// The items of the pop-up menu 菜单, in order, each under the menu it sits
// in (下载类型 is the submenu of the sizes); their texts are menuItemName's.
// No item shows a check mark at start.
struct FormMenuItem {
  MenuItem item;
  MenuItem menu;
  bool checkable;
};
inline constexpr FormMenuItem kFormMenu[] = {
    {MenuItem::下载相册, MenuItem::菜单, false},
    {MenuItem::下载类型, MenuItem::菜单, false},
    {MenuItem::超清, MenuItem::下载类型, true},
    {MenuItem::高清, MenuItem::下载类型, true},
    {MenuItem::标清, MenuItem::下载类型, true},
    {MenuItem::缩略, MenuItem::下载类型, true},
    {MenuItem::保存照片说明, MenuItem::菜单, true},
};

// Whether the item is a menu that items sit in (菜单, 下载类型) rather than
// one to choose.
constexpr bool isMenu(MenuItem item) {
  return item == MenuItem::菜单 ||
         std::ranges::find(kFormMenu, item, &FormMenuItem::menu) !=
             std::end(kFormMenu);
}

// The one item of 图片框1's pop-up, which shows only while it holds a
// picture (the account's avatar).
inline constexpr std::string_view kSignOutItem = "退出登录";

} // namespace fotoloom
