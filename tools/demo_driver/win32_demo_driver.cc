// The Windows program with an autopilot: the real Win32 window and the
// service client, driven through sign-in, analysis and the download of one
// row without anybody at the keyboard. The Windows demo and the end-to-end
// run under Wine use it.
//
// Usage: fotoloom_demo_driver.exe [--profile URL] [--row N]
//          [--size 超清|高清|标清|缩略] [--program-folder DIR]
//          [--screenshot PNG] [--open-folder] [--close-after-photos N]
// Prints (UTF-8) what it saw, then "photos: <folder>", "download_ms: <n>"
// and "photo_count: <n>". Exit code: the program's (0), 2 when a step timed
// out or the screenshot could not be saved, 64 for a bad option.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "app/job_wiring.h"
#include "app/program.h"
#include "app/win32/message_loop.h"
#include "app/win32/win32_user_interface.h"
#include "app/win32/window_text.h"
#include "job_api/app_state.h"
#include "platform/file_system.h"
#include "tools/demo_driver/win32_autopilot.h"

namespace {

using fotoloom::MenuItem;

MenuItem sizeItem(const std::wstring &name) {
  for (MenuItem item : fotoloom::kSizeItems) {
    if (name == fotoloom::windowTextFromUtf8(fotoloom::menuItemName(item)))
      return item;
  }
  return MenuItem::超清;
}

void print(const char *name, std::wstring_view value) {
  std::printf("%s: %s\n", name, fotoloom::utf8FromWindow(value).c_str());
}

} // namespace

int wmain(int argc, wchar_t **argv) {
  fotoloom::Win32AutopilotPlan plan;
  for (int i = 1; i < argc; ++i) {
    const std::wstring option = argv[i];
    const std::wstring value = i + 1 < argc ? argv[i + 1] : L"";
    if (option == L"--profile") {
      plan.profile = value, ++i;
    } else if (option == L"--row") {
      plan.row = std::stoi(value.empty() ? L"0" : value), ++i;
    } else if (option == L"--size") {
      plan.size = sizeItem(value), ++i;
    } else if (option == L"--program-folder") {
      platform::testing::setProgramFolder(fotoloom::programFromWindow(value));
      ++i;
    } else if (option == L"--screenshot") {
      plan.screenshot = value, ++i;
    } else if (option == L"--open-folder") {
      plan.openFolder = true;
    } else if (option == L"--close-after-photos") {
      plan.closeAfterPhotos = std::stoi(value.empty() ? L"0" : value), ++i;
    } else {
      std::fprintf(stderr, "unknown option %s\n",
                   fotoloom::utf8FromWindow(option).c_str());
      return 64;
    }
  }

  fotoloom::installWin32MessagePump();
  fotoloom::installJobs();
  fotoloom::Win32UserInterface ui;
  bool failed = false;
  fotoloom::Win32Autopilot autopilot(
      ui, plan, [&](const fotoloom::Win32AutopilotReport &report) {
        for (const std::wstring &status : report.statuses)
          print("status", status);
        for (const std::wstring &row : report.rows)
          print("row", row);
        if (!report.failure.empty()) {
          print("failed", report.failure);
          failed = true;
        }
        if (!plan.screenshot.empty()) {
          if (report.screenshotSaved) {
            print("screenshot", plan.screenshot);
          } else {
            print("failed", L"the screenshot could not be saved");
            failed = true;
          }
        }
        std::printf(
            "photos: %s\n",
            platform::hostPath(fotoloom::appState().albumFolder).c_str());
        std::printf("download_ms: %lld\n", report.downloadMs);
        std::printf("photo_count: %d\n",
                    fotoloom::photosInStatus(report.statuses.empty()
                                                 ? std::wstring()
                                                 : report.statuses.back()));
        std::fflush(stdout);
      });
  const int code = fotoloom::runProgram(ui);
  return failed ? 2 : code;
}
