#include "app/cli/terminal_window.h"

#include <gtest/gtest.h>

#include "platform/codepage.h"

namespace fotoloom {
namespace {

constexpr Control kList = Control::超级列表框1;

// The rows the command prints keep every character the jobs set, by either
// setter; the narrow getter gives what code page 936 holds of them.
TEST(TerminalWindow, RowsKeepNamesBeyondTheCodePage) {
  TerminalWindow window;
  ASSERT_EQ(window.addRow(kList, "1"), 0);
  window.setCellW(kList, 0, 1, u"旅行😀");
  window.setCell(kList, 0, 2, platform::programText("三十"));
  ASSERT_EQ(window.addRow(kList, "2"), 1);
  window.setCellW(kList, 1, 1, u"旅行😺");
  window.setCellW(kList, 5, 1, u"out of range");
  window.setCellW(kList, 0, 4, u"out of range");
  window.setCellW(Control::按钮1, 0, 1, u"not a list");

  const std::vector<TerminalWindow::Row> rows = window.rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (TerminalWindow::Row{"1", "旅行😀", "三十", ""}));
  EXPECT_EQ(rows[1][1], "旅行😺");
  EXPECT_EQ(window.cellTextW(kList, 0, 1), u"旅行😀");
  EXPECT_EQ(window.cellTextW(kList, 0, 2), u"三十");
  EXPECT_EQ(window.cellText(kList, 1, 1), platform::programText(u"旅行😺"));
  EXPECT_EQ(window.cellTextW(kList, 2, 1), u"");
  EXPECT_EQ(window.cellTextW(Control::按钮1, 0, 1), u"");
  window.clearRows(kList);
  EXPECT_TRUE(window.rows().empty());
}

} // namespace
} // namespace fotoloom
