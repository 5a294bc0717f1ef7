/*
 * Two switches give the name of a control or a menu item as a view of a string literal, which
 * stays valid for the whole run. Neither has a default case, so a compiler can warn about an
 * enumerator without a name; a value that no case matches gives an empty view.
 */
#include "app/controls.h"

namespace fotoloom {

std::string_view controlName(Control control) {
  switch (control) {
  case Control::状态条1:
    return "状态条1";
  case Control::选择夹1:
    return "选择夹1";
  case Control::图片框1:
    return "图片框1";
  case Control::标签1:
    return "标签1";
  case Control::编辑框1:
    return "编辑框1";
  case Control::按钮1:
    return "按钮1";
  case Control::超级列表框1:
    return "超级列表框1";
  case Control::选择框1:
    return "选择框1";
  case Control::单选框1:
    return "单选框1";
  case Control::单选框2:
    return "单选框2";
  case Control::编辑框2:
    return "编辑框2";
  case Control::图片框2:
    return "图片框2";
  }
  return {};
}

std::string_view menuItemName(MenuItem item) {
  switch (item) {
  case MenuItem::菜单:
    return "菜单";
  case MenuItem::下载相册:
    return "下载相册";
  case MenuItem::下载类型:
    return "下载类型";
  case MenuItem::超清:
    return "超清";
  case MenuItem::高清:
    return "高清";
  case MenuItem::标清:
    return "标清";
  case MenuItem::缩略:
    return "缩略";
  }
  return {};
}

} // namespace fotoloom
