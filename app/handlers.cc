/*
 * Turns events of the main window's menu and controls into changes of the shared record behind
 * appState(), calls on the window and new threads. The size and sidecar handlers keep the record
 * and the check marks in step; the download and analyse handlers give a thread body and a slot
 * number to one local helper. The window may be null, and a state change or thread start then
 * still goes ahead.
 */
#include "app/handlers.h"

#include <algorithm>
#include <string>
#include <utility>

#include "app/lifecycle.h"
#include "app/settings.h"
#include "app/user_choices.h"
#include "job_api/app_state.h"
#include "job_api/main_window.h"
#include "platform/codepage.h"
#include "platform/shell.h"
#include "platform/xmp_sidecar.h"
#include "work/thread_launcher.h"

namespace fotoloom {

namespace {

// Starts `entry` the way all three activity threads are started: no
// argument, the handle in `slot`, not suspended, no wait, default stack.
void startActivity(LPTHREAD_START_ROUTINE entry, int slot) {
  DWORD threadId = 0;
  startThread(entry, nullptr, &appState().threadHandles[slot], 0, 0, {},
              nullptr, 0, {}, &threadId);
}

// Each size item with the photo size segment that it selects.
using SizeItemSegment = std::pair<MenuItem, std::string_view>;

constexpr SizeItemSegment kSizeSegments[] = {
    {MenuItem::超清, "large"},
    {MenuItem::高清, "mw1024"},
    {MenuItem::标清, "mw690"},
    {MenuItem::缩略, "thumb300"},
};

} // namespace

std::string_view sizeSegmentOf(MenuItem item) {
  const auto found =
      std::ranges::find(kSizeSegments, item, &SizeItemSegment::first);
  return found == std::end(kSizeSegments) ? std::string_view() : found->second;
}

void selectSize(MenuItem item, std::string_view segment) {
  if (MainWindow *window = mainWindow()) {
    // Clearing all four marks saves tracking the checked one. `item` is cleared too, so its own
    // mark has to be set after the loop.
    for (MenuItem size : kSizeItems)
      window->setChecked(size, false);
    window->setChecked(item, true);
  }
  appState().sizeSegment.store(segment);
}

void onSizeSelected(MenuItem item) { selectSize(item, sizeSegmentOf(item)); }

void onSidecarsToggled() {
  if (!platform::xmpSidecarsAvailable())
    return;
  // Load and store are separate steps, which suffices because handlers run on the user-interface
  // thread alone.
  const bool chosen = !appState().sidecars.load();
  appState().sidecars = chosen;
  if (MainWindow *window = mainWindow())
    window->setChecked(MenuItem::保存照片说明, chosen);
  saveSidecarsChoice(chosen);
}

void onDownloadSelected() { startActivity(downloadThreadMain, 3); }

void onAnalyseClicked() {
  // The status goes up before the thread starts, so it cannot overwrite text that the analysis
  // body sets.
  if (MainWindow *window = mainWindow()) {
    window->setStatusText(0, platform::programText("状态:正在分析相册数据"));
  }
  startActivity(analysisThreadMain, 2);
}

void onListRightClick() {
  if (MainWindow *window = mainWindow())
    window->popUpMenu(MenuItem::菜单);
}

void onAboutTextPressed() {
  const std::string address = contactPageAddress();
  ShellExecuteA(nullptr, "open", address.c_str(), "", "", SW_SHOWNORMAL);
}

} // namespace fotoloom
