// The controls and menu items of the main window, named as on its form.
//
// Threads: the names are constants; any thread may read them.
#pragma once

#include <array>
#include <string_view>

namespace fotoloom {

// Controls of the main window, as the form names them.
enum class Control {
  状态条1,     // status bar
  选择夹1,     // tab control
  图片框1,     // QR code and avatar picture ("登录")
  标签1,       // address label ("相册")
  编辑框1,     // profile address box
  按钮1,       // analyse button
  超级列表框1, // album list
  选择框1,     // open-folder option
  单选框1,     // name-by-number option
  单选框2,     // name-by-post option
  编辑框2,     // changelog ("关于")
  图片框2,     // donation picture
};

inline constexpr std::array kAllControls = {
    Control::状态条1, Control::选择夹1, Control::图片框1,     Control::标签1,
    Control::编辑框1, Control::按钮1,   Control::超级列表框1, Control::选择框1,
    Control::单选框1, Control::单选框2, Control::编辑框2,     Control::图片框2,
};

// Items of the hidden menu that serves as the album list's pop-up.
enum class MenuItem {
  菜单,     // the pop-up menu itself
  下载相册, // download the selected row
  下载类型, // the submenu of sizes
  超清,
  高清,
  标清,
  缩略,
  保存照片说明, // an XMP sidecar beside each photo, on or off
};

inline constexpr std::array kAllMenuItems = {
    MenuItem::菜单, MenuItem::下载相册,     MenuItem::下载类型,
    MenuItem::超清, MenuItem::高清,         MenuItem::标清,
    MenuItem::缩略, MenuItem::保存照片说明,
};

// The four size items, in the order in which they are addressed as a group.
inline constexpr std::array kSizeItems = {MenuItem::超清, MenuItem::高清,
                                          MenuItem::标清, MenuItem::缩略};

// The form's name of a control (UTF-8), e.g. "编辑框1".
std::string_view controlName(Control control);

// The text of a menu item (UTF-8), e.g. "下载相册".
std::string_view menuItemName(MenuItem item);

} // namespace fotoloom
