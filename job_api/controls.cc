/*
 * Maps the enumerators of controls and menu items to their UTF-8 names through two constant
 * tables. Both public functions go through nameIn, which searches with entryOf; the same search
 * runs at compile time in namesEach, so an item listed in kAllControls or kAllMenuItems but
 * missing from its table stops the build.
 */
#include "job_api/controls.h"

#include <algorithm>
#include <utility>

namespace fotoloom {

namespace {

template <typename Key> using Names = std::pair<Key, std::string_view>;

// Where `table` names `key`; std::end(table) when it does not.
template <typename Key, std::size_t N>
constexpr const Names<Key> *entryOf(const Names<Key> (&table)[N], Key key) {
  // Compares only the first of each pair; a linear search is enough for tables this small.
  return std::ranges::find(table, key, &Names<Key>::first);
}

// Whether `table` names each of `all` once, as a switch over them would.
template <typename Key, std::size_t N, std::size_t M>
constexpr bool namesEach(const Names<Key> (&table)[N],
                         const std::array<Key, M> &all) {
  // Equal counts and every key found together rule out duplicates: 12 distinct controls in 12
  // entries leave no room for a second entry of one. This relies on `all` holding no key twice.
  return N == M && std::ranges::all_of(all, [&](Key key) {
           return entryOf(table, key) != std::end(table);
         });
}

constexpr Names<Control> kControlNames[] = {
    {Control::状态条1, "状态条1"},         {Control::选择夹1, "选择夹1"},
    {Control::图片框1, "图片框1"},         {Control::标签1, "标签1"},
    {Control::编辑框1, "编辑框1"},         {Control::按钮1, "按钮1"},
    {Control::超级列表框1, "超级列表框1"}, {Control::选择框1, "选择框1"},
    {Control::单选框1, "单选框1"},         {Control::单选框2, "单选框2"},
    {Control::编辑框2, "编辑框2"},         {Control::图片框2, "图片框2"},
};
static_assert(namesEach(kControlNames, kAllControls));

// The texts need not equal the enumerators: the last entry adds "(XMP)".
constexpr Names<MenuItem> kMenuItemNames[] = {
    {MenuItem::菜单, "菜单"},
    {MenuItem::下载相册, "下载相册"},
    {MenuItem::下载类型, "下载类型"},
    {MenuItem::超清, "超清"},
    {MenuItem::高清, "高清"},
    {MenuItem::标清, "标清"},
    {MenuItem::缩略, "缩略"},
    {MenuItem::保存照片说明, "保存照片说明 (XMP)"},
};
static_assert(namesEach(kMenuItemNames, kAllMenuItems));

// The name that `table` gives `key`; "" when it gives none.
template <typename Key, std::size_t N>
std::string_view nameIn(const Names<Key> (&table)[N], Key key) {
  const Names<Key> *found = entryOf(table, key);
  // The view points into a string literal, so callers may keep it for the whole run.
  return found == std::end(table) ? std::string_view() : found->second;
}

} // namespace

std::string_view controlName(Control control) {
  return nameIn(kControlNames, control);
}

std::string_view menuItemName(MenuItem item) {
  return nameIn(kMenuItemNames, item);
}

} // namespace fotoloom
