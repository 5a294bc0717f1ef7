// The form at the DPI of its monitor: the design's geometry multiplied by
// the scale, fonts made for it, and no control's text cut off. The Windows
// stage runs this test under each DPI it checks (FOTOLOOM_EXPECT_DPI names
// it, FOTOLOOM_DPI_SCREENSHOT where the form's picture goes).
#include "app/win32/win32_form.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <memory>
#include <string>
#include <vector>

#include "app/main_form_table.h"
#include "app/win32/com_ptr.h"
#include "app/win32/gdi_handles.h"
#include "app/win32/window_screenshot.h"
#include "app/win32/window_text.h"
#include "testing/recording_events.h"
#include "testing/win32_window_pump.h"

namespace fotoloom {
namespace {

std::wstring environment(const wchar_t *name) {
  wchar_t value[1024] = {};
  const DWORD length = GetEnvironmentVariableW(name, value, 1024);
  return length > 0 && length < 1024 ? std::wstring(value, length)
                                     : std::wstring();
}

int scaledBy(UINT dpi, int designed) {
  return MulDiv(designed, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI);
}

RECT rectIn(HWND window, HWND reference) {
  RECT rect{};
  GetWindowRect(window, &rect);
  MapWindowPoints(HWND_DESKTOP, reference, reinterpret_cast<POINT *>(&rect), 2);
  return rect;
}

// `text` as `control` draws it, in the control's own font.
SIZE extentIn(HWND control, std::wstring_view text) {
  WindowDc dc(control);
  SelectedObject font(dc.get(), reinterpret_cast<HGDIOBJ>(
                                    SendMessageW(control, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc.get(), text.data(), static_cast<int>(text.size()),
                        &size);
  return size;
}

std::wstring textOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

SIZE clientOf(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return {client.right, client.bottom};
}

// What of the form's texts does not fit its control at `dpi`, one line
// each. A control's text needs its extent plus what the control draws
// beside it, at the design's 96-DPI sizes scaled: a push button's edges
// (3 pixels a side), a check box's or radio button's box and gap (13 + 4).
std::vector<std::string> clippedTexts(const Win32Form &form, UINT dpi) {
  std::vector<std::string> clipped;
  const auto check = [&](std::string_view what, SIZE needed, SIZE room) {
    if (needed.cx > room.cx || needed.cy > room.cy) {
      clipped.push_back(
          std::string(what) + ": needs " + std::to_string(needed.cx) + "x" +
          std::to_string(needed.cy) + ", has " + std::to_string(room.cx) + "x" +
          std::to_string(room.cy));
    }
  };
  const struct {
    Control control;
    int besideText; // at 96 DPI
  } texts[] = {{Control::标签1, 0},
               {Control::按钮1, 2 * 3},
               {Control::选择框1, 13 + 4},
               {Control::单选框1, 13 + 4},
               {Control::单选框2, 13 + 4}};
  for (const auto &entry : texts) {
    HWND control = form.control(entry.control);
    SIZE needed = extentIn(control, textOf(control));
    needed.cx += scaledBy(dpi, entry.besideText);
    check(controlName(entry.control), needed, clientOf(control));
  }
  // The address box scrolls a long address sideways; its height must hold
  // a line.
  HWND address = form.control(Control::编辑框1);
  check("编辑框1", {0, extentIn(address, L"Wg微").cy}, clientOf(address));
  // The changelog keeps a row of 32 "=" on one line of its text area.
  HWND changelog = form.control(Control::编辑框2);
  RECT area{};
  SendMessageW(changelog, EM_GETRECT, 0, reinterpret_cast<LPARAM>(&area));
  check("编辑框2", extentIn(changelog, std::wstring(32, L'=')),
        {area.right - area.left, area.bottom - area.top});

  HWND tabs = form.control(Control::选择夹1);
  for (int page = 0; page < static_cast<int>(kFormPages.size()); ++page) {
    RECT item{};
    SendMessageW(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(page),
                 reinterpret_cast<LPARAM>(&item));
    const std::wstring name = windowTextFromUtf8(kFormPages[page]);
    check("tab " + std::to_string(page), extentIn(tabs, name),
          {item.right - item.left, item.bottom - item.top});
  }
  HWND list = form.control(Control::超级列表框1);
  HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
  for (int column = 0; column < kAlbumColumnCount; ++column) {
    RECT item{};
    SendMessageW(header, HDM_GETITEMRECT, static_cast<WPARAM>(column),
                 reinterpret_cast<LPARAM>(&item));
    SIZE needed =
        extentIn(header, windowTextFromUtf8(kAlbumColumns[column].header));
    needed.cx += scaledBy(dpi, 2 * 6); // the header's own padding
    check("column " + std::to_string(column), needed,
          {item.right - item.left, item.bottom - item.top});
  }
  HWND status = form.control(Control::状态条1);
  check("状态条1", {0, extentIn(status, L"状态:微").cy}, clientOf(status));
  return clipped;
}

// The form laid out for `dpi`: its client area, every control's place and
// the font's height scaled, and every text whole.
void expectLaidOutFor(const Win32Form &form, UINT dpi) {
  EXPECT_EQ(form.dpi(), dpi);
  const SIZE client = clientOf(form.handle());
  EXPECT_EQ(client.cx, scaledBy(dpi, kFormFrame.clientWidth));
  EXPECT_EQ(client.cy, scaledBy(dpi, kFormFrame.clientHeight));
  HWND tabs = form.control(Control::选择夹1);
  for (const FormControl &designed : kFormControls) {
    SCOPED_TRACE(std::string(controlName(designed.control)));
    const RECT actual =
        rectIn(form.control(designed.control),
               designed.page == kOnTheForm ? form.handle() : tabs);
    EXPECT_EQ(actual.left, scaledBy(dpi, designed.rect.left));
    EXPECT_EQ(actual.top, scaledBy(dpi, designed.rect.top));
    EXPECT_EQ(actual.right,
              scaledBy(dpi, designed.rect.left + designed.rect.width));
    EXPECT_EQ(actual.bottom,
              scaledBy(dpi, designed.rect.top + designed.rect.height));
  }
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HGDIOBJ>(
                 SendMessageW(form.control(Control::按钮1), WM_GETFONT, 0, 0)),
             sizeof(font), &font);
  EXPECT_EQ(font.lfHeight, -scaledBy(dpi, kFormFontPixels));
  const std::vector<std::string> clipped = clippedTexts(form, dpi);
  for (const std::string &line : clipped)
    ADD_FAILURE() << "at " << dpi << " DPI, " << line;
}

class FormDpiTest : public ::testing::Test {
protected:
  void SetUp() override {
    form = std::make_unique<Win32Form>(events, [] {});
    ASSERT_NE(form->handle(), nullptr);
    ShowWindow(form->handle(), SW_SHOWNORMAL);
    UpdateWindow(form->handle());
    testing::pumpPending();
  }

  ComApartment com;
  testing::RecordingEvents events;
  std::unique_ptr<Win32Form> form;
};

TEST_F(FormDpiTest, FitsEveryTextAtTheDpiItStartsAt) {
  const UINT dpi = GetDpiForWindow(form->handle());
  if (const std::wstring expected = environment(L"FOTOLOOM_EXPECT_DPI");
      !expected.empty()) {
    EXPECT_EQ(dpi, static_cast<UINT>(std::stoi(expected)));
  }
  RecordProperty("dpi", std::to_string(dpi));
  expectLaidOutFor(*form, dpi);
  // Each of the three pages, as a user would see it.
  if (const std::wstring shot = environment(L"FOTOLOOM_DPI_SCREENSHOT");
      !shot.empty()) {
    for (int page = 0; page < static_cast<int>(kFormPages.size()); ++page) {
      form->showPage(page);
      testing::pumpPending();
      UpdateWindow(form->handle());
      const std::wstring path = shot.substr(0, shot.rfind(L'.')) + L"-" +
                                std::to_wstring(page) +
                                shot.substr(shot.rfind(L'.'));
      EXPECT_TRUE(saveWindowScreenshot(form->handle(), path));
    }
  }
}

// Moved to a monitor of another scale, the form lays itself out anew for
// it where the system suggests, and back. Only to scales from the one it
// starts at up: Wine draws scroll bars and frames at its one DPI, so a
// smaller scale than that cannot be shown as Windows would show it.
TEST_F(FormDpiTest, FollowsAMoveToAMonitorOfAnotherScale) {
  const UINT start = form->dpi();
  std::vector<UINT> scales;
  for (UINT dpi : {120u, 144u, 192u}) {
    if (dpi > start)
      scales.push_back(dpi);
  }
  scales.push_back(start);
  // The donation picture grows with the text.
  const SIZE picture = form->pictureBox(Control::图片框2).pictureSize();
  ASSERT_GT(picture.cx, 0);
  for (UINT dpi : scales) {
    SCOPED_TRACE(dpi);
    RECT suggested{40, 30, 40 + scaledBy(dpi, 528), 30 + scaledBy(dpi, 510)};
    SendMessageW(form->handle(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi),
                 reinterpret_cast<LPARAM>(&suggested));
    testing::pumpPending();
    expectLaidOutFor(*form, dpi);
    RECT outer{};
    GetWindowRect(form->handle(), &outer);
    EXPECT_EQ(outer.left, suggested.left);
    EXPECT_EQ(outer.top, suggested.top);
    const SIZE now = form->pictureBox(Control::图片框2).pictureSize();
    EXPECT_NEAR(now.cx, picture.cx * static_cast<double>(dpi) / start, 1);
    EXPECT_NEAR(now.cy, picture.cy * static_cast<double>(dpi) / start, 1);
  }
}

} // namespace
} // namespace fotoloom
