/*
 * Steps the native window through sign-in, analysis and one download, driven by WM_TIMER messages
 * to a hidden window of its own. procedure() finds the object through that window's user data and
 * calls tick(), which reads the form, notes the status and moves on when the current step's
 * condition holds. startAnalysis() and startDownload() send the controls the messages that a
 * user's clicks and menu choices would cause. The results gather in one report, which finish()
 * passes to the callback while the form is still open. The thread that constructs the object must
 * run the message loop, or no tick arrives.
 */
#include "tools/demo_driver/win32_autopilot.h"

#include <commctrl.h>

#include <algorithm>
#include <cwctype>

#include "app/win32/win32_user_interface.h"
#include "app/win32/window_screenshot.h"
#include "app/win32/window_text.h"

namespace fotoloom {

namespace {

constexpr wchar_t kTimerClass[] = L"FotoloomAutopilot";
constexpr UINT_PTR kTimer = 1;
constexpr UINT kTickMs = 10;

std::wstring fromUtf8(std::string_view utf8) {
  return windowTextFromUtf8(utf8);
}

bool contains(std::wstring_view text, std::wstring_view part) {
  return text.find(part) != std::wstring_view::npos;
}

// A control without a window counts as disabled.
bool enabled(const Win32Form &form, Control control) {
  HWND window = form.control(control);
  return window != nullptr && IsWindowEnabled(window);
}

// Whether the picture has colour: a QR code is black and white.
bool hasColour(std::span<const std::uint32_t> pixels) {
  // One pixel is enough, if its strongest and weakest channels differ by more than 16. 0xFF8040
  // has 255, 128 and 64, a spread of 191, and counts; 0x808890 has a spread of exactly 16 and does
  // not. The top byte is ignored, and an empty picture has no colour.
  return std::ranges::any_of(pixels, [](std::uint32_t pixel) {
    const int b = pixel & 0xff;
    const int g = (pixel >> 8) & 0xff;
    const int r = (pixel >> 16) & 0xff;
    return std::max({r, g, b}) - std::min({r, g, b}) > 16;
  });
}

} // namespace

int photosInStatus(std::wstring_view status) {
  for (const std::wstring &start :
       {fromUtf8("状态:正在下载,已下载 "), fromUtf8("状态:下载完成,已下载 ")}) {
    if (!status.starts_with(start))
      continue;
    std::wstring_view rest = status.substr(start.size());
    const std::wstring end = fromUtf8("张");
    if (!rest.ends_with(end))
      return -1;
    rest.remove_suffix(end.size());
    // Nine digits at most keep std::stoi within int: 999999999 still fits. "状态:下载完成,已下载 40张"
    // leaves "40" here and gives 40; an empty or longer rest, or one with another character in it,
    // gives -1.
    if (rest.empty() || rest.size() > 9 ||
        !std::ranges::all_of(rest,
                             [](wchar_t c) { return std::iswdigit(c); })) {
      return -1;
    }
    return std::stoi(std::wstring(rest));
  }
  return -1;
}

Win32Autopilot::Win32Autopilot(
    Win32UserInterface &ui, Win32AutopilotPlan plan,
    std::function<void(const Win32AutopilotReport &)> done)
    : ui_(ui), plan_(std::move(plan)), done_(std::move(done)) {
  // A class name can be registered only once per module, so the static does it for the first
  // object and later ones share the class.
  static const bool registered = [] {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &Win32Autopilot::procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kTimerClass;
    return RegisterClassExW(&windowClass) != 0;
  }();
  (void)registered;
  // A message-only window is never shown and serves just to receive the timer. It gets `this` as
  // its creation parameter, which procedure() stores, so the object must stay at this address
  // while the window lives.
  timerWindow_ =
      CreateWindowExW(0, kTimerClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                      GetModuleHandleW(nullptr), this);
  // The first tick comes from the message loop, after the window's load.
  if (timerWindow_ != nullptr)
    SetTimer(timerWindow_, kTimer, kTickMs, nullptr);
}

Win32Autopilot::~Win32Autopilot() {
  // Destroying the window ends its timer too, so no tick can reach the object afterwards.
  if (timerWindow_ != nullptr)
    DestroyWindow(timerWindow_);
}

LRESULT CALLBACK Win32Autopilot::procedure(HWND window, UINT message,
                                           WPARAM wParam, LPARAM lParam) {
  // WM_NCCREATE carries the pointer given to CreateWindowExW. Messages that come before it find
  // null user data and get the default handling.
  if (message == WM_NCCREATE) {
    SetWindowLongPtrW(
        window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(
            reinterpret_cast<const CREATESTRUCTW *>(lParam)->lpCreateParams));
  }
  auto *pilot = reinterpret_cast<Win32Autopilot *>(
      GetWindowLongPtrW(window, GWLP_USERDATA));
  if (pilot != nullptr && message == WM_TIMER && wParam == kTimer) {
    pilot->tick();
    return 0;
  }
  if (message == WM_NCDESTROY)
    SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  return DefWindowProcW(window, message, wParam, lParam);
}

Win32Form *Win32Autopilot::form() const {
  Win32Form *form = ui_.window() != nullptr ? ui_.window()->form() : nullptr;
  // A form whose native window is gone is treated like no form, so callers can use the handle
  // unchecked.
  return form != nullptr && form->handle() != nullptr ? form : nullptr;
}

void Win32Autopilot::noteStatus(const std::wstring &status) {
  if (report_.statuses.empty() || report_.statuses.back() != status)
    report_.statuses.push_back(status);
}

void Win32Autopilot::tick() {
  Win32Form *shown = form();
  if (shown == nullptr) {
    // With no window at all the timer stays on and the next tick looks again; a window without a
    // usable form ends the ticking.
    if (ui_.window() != nullptr)
      KillTimer(timerWindow_, kTimer); // the window went away without us
    return;
  }
  Win32Form &form = *shown;
  const std::wstring status = form.statusText();
  noteStatus(status);
  const std::wstring signedIn = fromUtf8(" 已成功登录");
  const PictureBox &picture = form.pictureBox(Control::图片框1);
  switch (step_) {
  case Step::waitQr:
    if (picture.hasPicture()) {
      // A saved session shows its account at once, without a code.
      const bool resumed = contains(status, signedIn);
      report_.qrShown = !resumed;
      // Compared later to tell the avatar from the code. A resumed session had no code, so 0 is
      // kept instead of the version of the picture on show.
      qrVersion_ = resumed ? 0 : picture.pictureVersion();
      step_ = Step::waitSignIn;
    }
    break;
  case Step::waitSignIn:
    // The text and the picture may change in different ticks, so the step waits until both are
    // right.
    if (contains(status, signedIn) && picture.hasPicture() &&
        picture.pictureVersion() != qrVersion_ && hasColour(picture.pixels())) {
      report_.avatarShown = true;
      report_.enabledAfterSignIn =
          enabled(form, Control::按钮1) && enabled(form, Control::超级列表框1);
      startAnalysis(form);
    }
    break;
  case Step::waitAnalysis:
    if (status == fromUtf8("状态:已成功获取用户相册数据") &&
        enabled(form, Control::按钮1)) {
      HWND list = form.control(Control::超级列表框1);
      const int rows =
          static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
      for (int row = 0; row < rows; ++row) {
        std::wstring cells;
        // Joins the four columns into one text, such as "1|微博配图|40|2014-07-26".
        for (int column = 0; column < 4; ++column) {
          if (column > 0)
            cells += L'|';
          cells += form.cellText(Control::超级列表框1, row, column);
        }
        report_.rows.push_back(cells);
      }
      startDownload(form);
    }
    break;
  case Step::waitDownload:
    if (!enabled(form, Control::超级列表框1) && !enabled(form, Control::按钮1))
      report_.disabledWhileDownloading = true;
    // A negative closeAfterPhotos turns this off. The prefix test keeps out the final text, which
    // photosInStatus() would also read.
    if (plan_.closeAfterPhotos >= 0 &&
        status.starts_with(fromUtf8("状态:正在下载,已下载 ")) &&
        photosInStatus(status) >= plan_.closeAfterPhotos) {
      finish(form, {});
      return;
    }
    // The busy controls come back one queued call at a time, 编辑框1 last.
    if (status.starts_with(fromUtf8("状态:下载完成,已下载 ")) &&
        enabled(form, Control::编辑框1)) {
      report_.downloadMs =
          std::chrono::duration_cast<std::chrono::milliseconds>(
              Clock::now() - downloadStarted_)
              .count();
      report_.enabledAfterDownload =
          enabled(form, Control::超级列表框1) && enabled(form, Control::按钮1);
      finish(form, {});
      return;
    }
    break;
  case Step::done:
    // KillTimer does not remove a WM_TIMER already queued, so a late tick can still come and must
    // do nothing. It would also index past the end of kSteps below.
    return;
  }
  if (Clock::now() - started_ > plan_.timeout) {
    static const wchar_t *const kSteps[] = {L"QR code", L"sign-in", L"analysis",
                                            L"download"};
    finish(form, std::wstring(L"timed out waiting for the ") +
                     kSteps[static_cast<int>(step_)]);
  }
}

void Win32Autopilot::startAnalysis(Win32Form &form) {
  // As a person would: to the album page first, then the address and 分析.
  form.showPage(1);
  // An empty profile leaves the address box as it is.
  if (!plan_.profile.empty()) {
    SetWindowTextW(form.control(Control::编辑框1), plan_.profile.c_str());
  }
  SendMessageW(form.control(Control::按钮1), BM_CLICK, 0, 0);
  // The click's own text, before the analysis replaces it.
  noteStatus(form.statusText());
  step_ = Step::waitAnalysis;
}

void Win32Autopilot::startDownload(Win32Form &form) {
  HWND list = form.control(Control::超级列表框1);
  LVITEMW selected{};
  // The mask names the bits that the message may change; the row's other state bits stay as they
  // were.
  selected.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
  selected.state = LVIS_SELECTED | LVIS_FOCUSED;
  SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(plan_.row),
               reinterpret_cast<LPARAM>(&selected));
  // BM_CLICK toggles the box, so it is sent only when the state differs from the plan.
  if (form.isChecked(Control::选择框1) != plan_.openFolder)
    SendMessageW(form.control(Control::选择框1), BM_CLICK, 0, 0);
  // The menu's choices arrive as its commands do.
  SendMessageW(form.handle(), WM_COMMAND, Win32Form::commandOf(plan_.size), 0);
  KillTimer(timerWindow_, kTimer);
  SetTimer(timerWindow_, kTimer, USER_TIMER_MINIMUM, nullptr);
  // SendMessageW returns only after the command has been handled, so the clock starts first to
  // include that work.
  downloadStarted_ = Clock::now();
  SendMessageW(form.handle(), WM_COMMAND,
               Win32Form::commandOf(MenuItem::下载相册), 0);
  step_ = Step::waitDownload;
}

void Win32Autopilot::finish(Win32Form &form, const std::wstring &failure) {
  report_.failure = failure;
  report_.finished = failure.empty() && plan_.closeAfterPhotos < 0;
  // Set before the screenshot, the callback and the close, so that a tick arriving during them
  // cannot finish the flow a second time.
  step_ = Step::done;
  KillTimer(timerWindow_, kTimer);
  if (!plan_.screenshot.empty()) {
    report_.screenshotSaved =
        saveWindowScreenshot(form.handle(), plan_.screenshot);
  }
  if (done_)
    done_(report_);
  form.close();
}

} // namespace fotoloom
