// The handlers of the main window's controls and menu items.
//
// Threads: the user-interface thread only. Each returns at once; the
// activities run on threads of their own.
#pragma once

#include <string_view>

#include "job_api/controls.h"

namespace fotoloom {

// The size segment of a size item: 超清 "large", 高清 "mw1024", 标清
// "mw690", 缩略 "thumb300"; "" for other items.
std::string_view sizeSegmentOf(MenuItem item);

// Moves the check mark to `item` (removing it from the four size items in
// their order first) and makes `segment` the size segment.
void selectSize(MenuItem item, std::string_view segment);

// A size item chosen: selectSize with its segment.
void onSizeSelected(MenuItem item);

// 保存照片说明 (XMP) chosen: flips the choice, its check mark and what the
// next start remembers (user_choices.h). Where this build writes no
// sidecars nothing changes.
void onSidecarsToggled();

// "下载相册" chosen: starts the download thread in slot 3.
void onDownloadSelected();

// 按钮1 clicked: shows "状态:正在分析相册数据" and starts the analysis
// thread in slot 2.
void onAnalyseClicked();

// 超级列表框1 right-clicked: pops up "菜单" at the mouse pointer.
void onListRightClick();

// Left press on 编辑框2: opens contactPageAddress() with the shell; a
// failure goes unnoticed.
void onAboutTextPressed();

} // namespace fotoloom
