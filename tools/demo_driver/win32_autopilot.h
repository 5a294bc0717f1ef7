// Win32Autopilot: drives the real Win32 main window through the whole flow
// by itself (sign-in, analysis, download of one row) with the messages a
// person's clicks would send, and notes what it saw. The Windows demo and
// the end-to-end test under Wine run it.
//
// Threads: the user-interface thread only; it works from a timer of the
// thread's message loop and never blocks it.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "job_api/controls.h"

namespace fotoloom {

class Win32Form;
class Win32UserInterface;

// What to do.
struct Win32AutopilotPlan {
  std::wstring profile; // typed into 编辑框1 before 分析
  int row = 0;          // the album list row to download
  MenuItem size = MenuItem::超清;
  bool openFolder = false; // leave 选择框1 ticked (it is at start)
  // Closes the window while the download runs, once this many photos have
  // been counted in the status bar (-1: let the download finish).
  int closeAfterPhotos = -1;
  std::wstring screenshot; // saved (PNG) before the window is closed
  std::chrono::milliseconds timeout{120000}; // for the whole flow
};

// What happened. Texts as the window showed them.
struct Win32AutopilotReport {
  bool qrShown = false;            // a decoded QR picture in 图片框1
  bool avatarShown = false;        // a different, colour picture after sign-in
  bool enabledAfterSignIn = false; // 按钮1 and 超级列表框1
  std::vector<std::wstring> statuses; // every status text, in order, no repeats
  std::vector<std::wstring> rows;     // after the analysis: cells "|"-joined
  bool disabledWhileDownloading = false; // seen at least once
  bool enabledAfterDownload = false;
  long long downloadMs = -1; // from "下载相册" to the final status
  bool screenshotSaved = false;
  bool finished = false; // every step done
  std::wstring failure;  // the step that timed out, if any
};

class Win32Autopilot {
public:
  // Starts with the message loop, once the window has been loaded; closes
  // it when done (or when a step times out) after calling `done`.
  Win32Autopilot(Win32UserInterface &ui, Win32AutopilotPlan plan,
                 std::function<void(const Win32AutopilotReport &)> done);
  ~Win32Autopilot();
  Win32Autopilot(const Win32Autopilot &) = delete;
  Win32Autopilot &operator=(const Win32Autopilot &) = delete;

  const Win32AutopilotReport &report() const { return report_; }

private:
  enum class Step { waitQr, waitSignIn, waitAnalysis, waitDownload, done };
  using Clock = std::chrono::steady_clock;

  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam,
                                    LPARAM lParam);
  void tick();
  void noteStatus(const std::wstring &status);
  void startAnalysis(Win32Form &form);
  void startDownload(Win32Form &form);
  void finish(Win32Form &form, const std::wstring &failure);
  Win32Form *form() const;

  Win32UserInterface &ui_;
  Win32AutopilotPlan plan_;
  std::function<void(const Win32AutopilotReport &)> done_;
  Win32AutopilotReport report_;
  Step step_ = Step::waitQr;
  unsigned qrVersion_ = 0;
  HWND timerWindow_ = nullptr; // message-only, carries the timer
  Clock::time_point started_ = Clock::now();
  Clock::time_point downloadStarted_;
};

// Parses a status such as "状态:正在下载,已下载 12张" into 12; -1 otherwise.
int photosInStatus(std::wstring_view status);

} // namespace fotoloom
