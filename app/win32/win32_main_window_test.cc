// The cross-thread suite against the Win32 window.
#include "app/win32/win32_main_window.h"

#include <gtest/gtest.h>

#include <commctrl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cross_thread_window_tests.h"
#include "app/win32/com_ptr.h"
#include "app/win32/window_text.h"
#include "testing/win32_test_pictures.h"
#include "testing/win32_window_pump.h"

namespace fotoloom {
namespace {

// How the suite sees the Win32 form: through its windows' messages.
class Win32WindowDriver {
public:
  using Window = Win32MainWindow;

  void show(Window &window) {
    ShowWindow(window.form()->handle(), SW_SHOWNOACTIVATE);
  }
  bool pumpUntil(const std::function<bool()> &done) {
    return testing::pumpUntil(done);
  }
  void pumpPending() { testing::pumpPending(); }
  void close(Window &window) { window.form()->close(); }

  void setAddress(Window &window, std::string_view utf8) {
    SetWindowTextW(window.form()->control(Control::编辑框1),
                   windowTextFromUtf8(utf8).c_str());
  }
  std::string statusShown(Window &window) {
    return utf8FromWindow(window.form()->statusText());
  }
  std::u16string cellShown(Window &window, int row, int column) {
    const std::wstring text =
        window.form()->cellText(Control::超级列表框1, row, column);
    return {text.begin(), text.end()};
  }
  bool enabledShown(Window &window, Control control) {
    return IsWindowEnabled(window.form()->control(control)) != FALSE;
  }
  bool checkMarkShown(Window &window, MenuItem item) {
    return window.form()->itemChecked(item);
  }
  bool pictureShown(Window &window, Control control) {
    return window.form()->pictureBox(control).hasPicture();
  }
  std::vector<std::uint8_t> picture() {
    const std::span<const std::uint8_t> bytes =
        testing::resourceBytes(L"SMALL_BLUE_GIF");
    return {bytes.begin(), bytes.end()};
  }

  void watchCells(Window &window, testing::CellSeen seen) {
    seen_ = std::move(seen);
    SetWindowSubclass(window.form()->control(Control::超级列表框1),
                      &Win32WindowDriver::listProcedure, 1,
                      reinterpret_cast<DWORD_PTR>(this));
  }
  void unwatchCells(Window &window) {
    RemoveWindowSubclass(window.form()->control(Control::超级列表框1),
                         &Win32WindowDriver::listProcedure, 1);
    seen_ = {};
  }

private:
  static LRESULT CALLBACK listProcedure(HWND list, UINT message, WPARAM wParam,
                                        LPARAM lParam, UINT_PTR,
                                        DWORD_PTR self) {
    if (message == LVM_SETITEMTEXTW) {
      const auto *item = reinterpret_cast<const LVITEMW *>(lParam);
      const std::wstring_view text(item->pszText);
      reinterpret_cast<Win32WindowDriver *>(self)->seen_(
          static_cast<int>(wParam), item->iSubItem,
          std::u16string(text.begin(), text.end()));
    }
    return DefSubclassProc(list, message, wParam, lParam);
  }

  ComApartment com_; // before the window, which decodes pictures with it
  testing::CellSeen seen_;
};

} // namespace

namespace testing {
INSTANTIATE_TYPED_TEST_SUITE_P(Win32, CrossThreadWindowTest, Win32WindowDriver);
} // namespace testing

} // namespace fotoloom
