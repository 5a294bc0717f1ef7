/*
 * Builds the Qt main window afresh for a test, shows it, and drives it with synthetic mouse and
 * key input. Expected positions, texts and states come largely from the form's table, so a widget
 * that drifts from the table fails here. Widgets are found by objectName, and what the window
 * reports arrives as short strings in the fixture's RecordingEvents, where tests compare both
 * content and order. A control on a tab page needs that page made current before it can be seen or
 * clicked.
 */
#include "app/qt/main_form.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QHeaderView>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/main_form_table.h"
#include "app/qt/picture_box.h"
#include "testing/recording_events.h"

namespace fotoloom {
namespace {

using testing::RecordingEvents;

// Passes the length explicitly because a string_view need not end in a null character.
QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRect rectOf(const FormRect &rect) {
  return {rect.left, rect.top, rect.width, rect.height};
}

std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

// Encodes a one-colour image as PNG in memory, so the decoding tests need no image files. The
// buffer writes into bytes, which is declared first and so outlives it.
std::vector<std::uint8_t> pngOf(int width, int height, QColor colour) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytesOf(bytes.toStdString());
}

class MainFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The closing callback only counts, which lets a test tell one call from several.
    form = std::make_unique<MainForm>(events, [this] { closings++; });
    form->show();
    // Input and geometry checks need a window that is really on screen; a failure here is fatal
    // and keeps the test body from running.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }

  // Searches all descendants of the form, and gives null when no object has both that name and the
  // type T.
  template <class T = QWidget> T *find(std::string_view utf8Name) {
    return form->findChild<T *>(fromUtf8(utf8Name));
  }

  // Makes the tab page current and runs the pending events, so that its controls are shown and
  // laid out before a test measures or clicks them.
  void showPage(int index) {
    find<QTabWidget>("选择夹1")->setCurrentIndex(index);
    QCoreApplication::processEvents();
  }

  // Declared before form because the form keeps a reference to it: members are destroyed in
  // reverse order, so the form goes first.
  RecordingEvents events;
  int closings = 0;
  std::unique_ptr<MainForm> form;
};

TEST_F(MainFormTest, WindowAndPagesAsDesigned) {
  EXPECT_EQ(form->windowTitle(), fromUtf8(kFormFrame.title));
  EXPECT_EQ(form->pos(), QPoint(kFormFrame.left, kFormFrame.top));
  EXPECT_EQ(form->size(),
            QSize(kFormFrame.clientWidth, kFormFrame.clientHeight));

  auto *tabs = find<QTabWidget>("选择夹1");
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->parentWidget(), form.get());
  EXPECT_EQ(tabs->geometry(), rectOf(formControl(Control::选择夹1).rect));
  // Asserted rather than expected, since the loop below indexes kFormPages by the tab count.
  ASSERT_EQ(tabs->count(), static_cast<int>(kFormPages.size()));
  for (int page = 0; page < tabs->count(); ++page)
    EXPECT_EQ(tabs->tabText(page), fromUtf8(kFormPages[page]));
  EXPECT_EQ(tabs->currentIndex(), 0);

  auto *status = find<QStatusBar>("状态条1");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->parentWidget(), form.get());
  EXPECT_EQ(status->geometry(), rectOf(formControl(Control::状态条1).rect));
  EXPECT_EQ(form->text(Control::状态条1), QString());
  EXPECT_TRUE(events.seen.empty()); // the form raises no created event
}

TEST_F(MainFormTest, ControlsOnThePagesAsDesigned) {
  auto *tabs = find<QTabWidget>("选择夹1");
  for (const FormControl &designed : kFormControls) {
    if (designed.page == kOnTheForm)
      continue;
    SCOPED_TRACE(std::string(controlName(designed.control)));
    // A widget on a page that is not current counts as hidden, so the isVisible check below
    // depends on this.
    showPage(designed.page);
    QWidget *widget = find(controlName(designed.control));
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget, form->control(designed.control));
    EXPECT_EQ(widget->parentWidget(), tabs->widget(designed.page));
    // The table gives positions relative to the tab control, but the widget's parent is the page
    // inside it; mapTo adds the page's own offset.
    EXPECT_EQ(QRect(widget->mapTo(tabs, QPoint(0, 0)), widget->size()),
              rectOf(designed.rect));
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->isEnabled(), designed.enabled);
    EXPECT_EQ(form->text(designed.control),
              fromUtf8(startText(designed.control)));
    EXPECT_EQ(form->isChecked(designed.control), designed.checked);
  }
  EXPECT_FALSE(find<QLineEdit>("编辑框1")->text().isEmpty());
  EXPECT_TRUE(find<QPlainTextEdit>("编辑框2")->isReadOnly());
}

TEST_F(MainFormTest, AlbumListColumns) {
  auto *list = find<QTreeWidget>("超级列表框1");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->columnCount(), kAlbumColumnCount);
  for (int column = 0; column < kAlbumColumnCount; ++column) {
    EXPECT_EQ(list->headerItem()->text(column),
              fromUtf8(kAlbumColumns[column].header));
    EXPECT_EQ(list->header()->sectionSize(column), kAlbumColumns[column].width);
  }
  EXPECT_EQ(list->topLevelItemCount(), 0);
}

TEST_F(MainFormTest, ChangelogCursorAndPress) {
  // The text (its lines given back joined by CR LF) is the table's, as
  // ControlsOnThePagesAsDesigned checks.
  showPage(2);
  auto *changelog = find<QPlainTextEdit>("编辑框2");
  EXPECT_EQ(changelog->viewport()->cursor().shape(), Qt::WhatsThisCursor);
  EXPECT_EQ(changelog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

  // Mouse input to a scroll area arrives at its viewport, not at the widget itself. Three clicks
  // give two events: the right click in the middle reports nothing.
  QTest::mouseClick(changelog->viewport(), Qt::LeftButton);
  QTest::mouseClick(changelog->viewport(), Qt::RightButton);
  QTest::mouseClick(changelog->viewport(), Qt::LeftButton);
  EXPECT_EQ(events.seen,
            (std::vector<std::string>{"aboutPressed", "aboutPressed"}));
}

TEST_F(MainFormTest, DonationPicture) {
  auto *box = find<PictureBox>("图片框2");
  ASSERT_NE(box, nullptr);
  ASSERT_TRUE(box->hasPicture());
  EXPECT_EQ(box->pixmap().size(), QSize(219, 349));
  const QColor background(kDonationBackground.red, kDonationBackground.green,
                          kDonationBackground.blue);
  EXPECT_EQ(box->palette().color(QPalette::Window), background);
  const QImage picture = box->pixmap().toImage();
  EXPECT_EQ(QColor(picture.pixel(0, 0)), background);
  // The last pixel of a 219 x 349 picture is at 218, 348. Both corners must match the box's
  // background, so that no edge shows between picture and box.
  EXPECT_EQ(QColor(picture.pixel(218, 348)), background);
}

TEST_F(MainFormTest, MenuItemsAndCheckMarks) {
  QMenu *menu = find<QMenu>("菜单");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu, form->popupMenu());
  EXPECT_EQ(menu->title(), fromUtf8(menuItemName(MenuItem::菜单)));
  EXPECT_FALSE(menu->isVisible());
  // Each menu's items, in the table's order.
  std::map<QMenu *, QList<QAction *>> items;
  for (const FormMenuItem &entry : kFormMenu) {
    SCOPED_TRACE(std::string(menuItemName(entry.item)));
    QAction *item = form->action(entry.item);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), fromUtf8(menuItemName(entry.item)));
    EXPECT_EQ(item->objectName(), item->text());
    EXPECT_EQ(item->menu() != nullptr, isMenu(entry.item));
    EXPECT_EQ(item->isCheckable(), entry.checkable);
    EXPECT_TRUE(item->isEnabled());
    EXPECT_FALSE(item->isChecked());
    // Items directly under 菜单 belong to the pop-up itself; the others belong to a submenu, reached
    // through the action of the item that opens it.
    QMenu *in =
        entry.menu == MenuItem::菜单 ? menu : form->action(entry.menu)->menu();
    ASSERT_NE(in, nullptr);
    // Collected per menu and compared as whole lists afterwards, so an extra, absent or reordered
    // action fails as well.
    items[in].push_back(item);
  }
  for (const auto &[in, expected] : items)
    EXPECT_EQ(in->actions(), expected) << in->title().toStdString();

  // Choosing an item runs its handler and leaves the marks to setChecked.
  QAction *large = form->action(MenuItem::超清);
  QAction *medium = form->action(MenuItem::高清);
  // Triggering a checkable QAction flips its mark by itself, so the form has to put the mark back
  // for the check below to hold.
  large->trigger();
  form->action(MenuItem::下载相册)->trigger();
  EXPECT_EQ(events.seen, (std::vector<std::string>{"size 超清", "download"}));
  EXPECT_FALSE(large->isChecked());

  form->setChecked(MenuItem::高清, true);
  // The opposite case: with the mark already on, a plain trigger would switch it off, and it has
  // to stay on.
  medium->trigger();
  EXPECT_TRUE(medium->isChecked());
  form->setChecked(MenuItem::高清, false);
  EXPECT_FALSE(medium->isChecked());
}

TEST_F(MainFormTest, ControlEvents) {
  showPage(1);
  QTest::mouseClick(find("按钮1"), Qt::LeftButton);
  auto *list = find<QTreeWidget>("超级列表框1");
  // The list is still empty, so this click hits no row and yet must be reported like the one on a
  // row below.
  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, QPoint(200, 200));
  form->addRow(Control::超级列表框1, QStringLiteral("1"));
  // Taken after the row is added, in viewport coordinates, which is what mouseClick expects.
  const QRect firstRow = list->visualItemRect(list->topLevelItem(0));
  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, firstRow.center());
  EXPECT_EQ(events.seen,
            (std::vector<std::string>{"analyse", "rightClick", "rightClick"}));

  // A disabled list gets no right-click, a disabled button no click.
  events.seen.clear();
  form->setDisabled(Control::超级列表框1, true);
  form->setDisabled(Control::按钮1, true);
  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, firstRow.center());
  QTest::mouseClick(find("按钮1"), Qt::LeftButton);
  EXPECT_TRUE(events.seen.empty());
  form->setDisabled(Control::超级列表框1, false);
  EXPECT_TRUE(list->isEnabled());
}

TEST_F(MainFormTest, PopUpShowsTheMenu) {
  form->popUpMenu(MenuItem::菜单);
  // Waits with the event loop running, so the menu may appear after popUpMenu has returned.
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->popupMenu()->isVisible(); }));
  form->popupMenu()->hide();
}

TEST_F(MainFormTest, ListRowsAndCells) {
  const Control list = Control::超级列表框1;
  EXPECT_EQ(form->addRow(list, QStringLiteral("1")), 0);
  EXPECT_EQ(form->addRow(list, QStringLiteral("2")), 1);
  form->setCell(list, 1, 1, QStringLiteral("我赞过的"));
  form->setCell(list, 1, 3, QStringLiteral("-"));
  // With two rows the valid indices are 0 and 1. This write and the next one fall outside the list
  // and must leave the existing cells as they are.
  form->setCell(list, 2, 1, QStringLiteral("no such row"));
  form->setCell(list, 0, 4, QStringLiteral("no such column"));
  EXPECT_EQ(form->cellText(list, 0, 0), QStringLiteral("1"));
  EXPECT_EQ(form->cellText(list, 1, 1), QStringLiteral("我赞过的"));
  EXPECT_EQ(form->cellText(list, 1, 3), QStringLiteral("-"));
  // A cell that was never set reads as empty, just as a row that does not exist does, so callers
  // cannot tell the two apart by the text.
  EXPECT_EQ(form->cellText(list, 1, 2), QString());
  EXPECT_EQ(form->cellText(list, 2, 0), QString());
  EXPECT_EQ(form->cellText(list, -1, 0), QString());
  // A control that is not a list takes no rows and answers -1, which no real row index can be.
  EXPECT_EQ(form->addRow(Control::按钮1, QStringLiteral("x")), -1);

  // Adding rows selects none of them; the current row stays -1 until the user picks one.
  EXPECT_EQ(form->currentRow(list), -1);
  auto *widget = find<QTreeWidget>("超级列表框1");
  showPage(1);
  QTest::mouseClick(widget->viewport(), Qt::LeftButton, {},
                    widget->visualItemRect(widget->topLevelItem(1)).center());
  EXPECT_EQ(form->currentRow(list), 1);

  form->clearRows(list);
  EXPECT_EQ(widget->topLevelItemCount(), 0);
  EXPECT_EQ(form->currentRow(list), -1);
  // Numbering starts again at 0 once the list is cleared, so row indices kept from before no
  // longer name the same rows.
  EXPECT_EQ(form->addRow(list, QStringLiteral("1")), 0);
}

TEST_F(MainFormTest, PicturesDecodeOrClear) {
  auto *box = find<PictureBox>("图片框1");
  form->setPicture(Control::图片框1, pngOf(180, 180, Qt::black));
  EXPECT_TRUE(box->hasPicture());
  EXPECT_EQ(box->pixmap().size(), QSize(180, 180));
  form->setPicture(Control::图片框1, pngOf(400, 200, Qt::red));
  // The box is 182 wide: 400 shrinks to 182, a factor of 0.455, and 200 x 0.455 gives 91. The 180
  // x 180 picture above already fits and keeps its size.
  EXPECT_EQ(box->pixmap().size(), QSize(182, 91)); // scaled into the box
  form->setPicture(Control::图片框1, bytesOf("not an image"));
  EXPECT_FALSE(box->hasPicture());
  EXPECT_TRUE(box->pixmap().isNull());
  // Puts a picture back first, so that the empty input below has something to clear.
  form->setPicture(Control::图片框1, pngOf(10, 10, Qt::red));
  form->setPicture(Control::图片框1, {});
  EXPECT_FALSE(box->hasPicture());
}

TEST_F(MainFormTest, TheAvatarsPopUpOffersSignOutAndLeavesTheLayout) {
  auto *box = find<PictureBox>("图片框1");
  auto *menu = find<QMenu>("账号菜单");
  ASSERT_NE(menu, nullptr);
  const QRect before = box->geometry();
  // No picture, no pop-up.
  QTest::mouseClick(box, Qt::RightButton);
  EXPECT_FALSE(menu->isVisible());
  form->setPicture(Control::图片框1, pngOf(180, 180, Qt::red));
  QTest::mouseClick(box, Qt::LeftButton);
  EXPECT_FALSE(menu->isVisible());
  QTest::mouseClick(box, Qt::RightButton);
  // Checked straight after the click without waiting, so the menu has to open while the click is
  // handled and must not block until it is dismissed.
  EXPECT_TRUE(menu->isVisible());
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), fromUtf8(kSignOutItem));
  // Triggering the action directly does not close the menu as a real choice would, hence the hide
  // that follows.
  menu->actions()[0]->trigger();
  menu->hide();
  EXPECT_EQ(events.seen, std::vector<std::string>{"signOut"});
  EXPECT_EQ(box->geometry(), before);
}

TEST_F(MainFormTest, StatusCheckStateAndTabOrder) {
  form->setStatusText(0, QStringLiteral("状态:已成功登录"));
  // Only part 0 is shown; text for another part is dropped, so the label still holds the first
  // text.
  form->setStatusText(1, QStringLiteral("ignored"));
  EXPECT_EQ(find<QStatusBar>("状态条1")->findChild<QLabel *>()->text(),
            QStringLiteral("状态:已成功登录"));
  form->repaintNow(Control::状态条1);

  EXPECT_TRUE(form->isChecked(Control::选择框1));
  EXPECT_TRUE(form->isChecked(Control::单选框1));
  EXPECT_FALSE(form->isChecked(Control::单选框2));
  // A control without a checked state answers false instead of failing.
  EXPECT_FALSE(form->isChecked(Control::按钮1));
  showPage(1);
  // The box starts checked, as asserted above, so one click clears it.
  QTest::mouseClick(find("选择框1"), Qt::LeftButton);
  EXPECT_FALSE(form->isChecked(Control::选择框1));

  // The tab order follows the layout: 编辑框1, 按钮1 (分析), 超级列表框1,
  // and round again.
  find("编辑框1")->setFocus();
  // Focus is compared after each key, so a check box, radio button or the tab bar taking a turn in
  // between would fail.
  QTest::keyClick(find("编辑框1"), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), find("按钮1"));
  QTest::keyClick(find("按钮1"), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), find("超级列表框1"));
  QTest::keyClick(find("超级列表框1"), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), find("编辑框1"));
  QTest::keyClick(find("编辑框1"), Qt::Key_Backtab);
  EXPECT_EQ(QApplication::focusWidget(), find("超级列表框1"));
}

// Enter in the address box starts 分析 as the button does, and not while
// the button is disabled; Space on the focused button presses it.
TEST_F(MainFormTest, EnterInTheAddressBoxPressesAnalyse) {
  showPage(1);
  QWidget *edit = find("编辑框1");
  edit->setFocus();
  // Key_Return is the main Enter key and Key_Enter the one on the keypad; they are separate codes
  // and both must work.
  for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter})
    QTest::keyClick(edit, key);
  EXPECT_EQ(events.seen, (std::vector<std::string>{"analyse", "analyse"}));
  form->setDisabled(Control::按钮1, true);
  QTest::keyClick(edit, Qt::Key_Return);
  // Still the two events from before: the disabled button keeps Enter from starting anything.
  EXPECT_EQ(events.seen.size(), 2u);
  form->setDisabled(Control::按钮1, false);
  find("按钮1")->setFocus();
  QTest::keyClick(find("按钮1"), Qt::Key_Space);
  EXPECT_EQ(events.seen.size(), 3u);
}

// The Menu key and Shift+F10 in the list ask for its menu as a right click
// does, and the menu then opens at the selected row.
TEST_F(MainFormTest, MenuKeyAndShiftF10OpenTheMenuAtTheSelectedRow) {
  showPage(1);
  auto *list = find<QTreeWidget>("超级列表框1");
  for (int row = 0; row < 3; ++row)
    form->addRow(Control::超级列表框1, QString::number(row + 1));
  list->setFocus();
  list->setCurrentItem(list->topLevelItem(2));
  // The lower left corner of the third row in screen coordinates, because a pop-up's pos is also
  // given on the screen.
  const QPoint rowCorner = list->viewport()->mapToGlobal(
      list->visualItemRect(list->topLevelItem(2)).bottomLeft());
  // One key press and whether it should ask for the menu. F10 counts with Shift but not alone or
  // with Ctrl.
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    bool opens;
  };
  const Case cases[] = {
      {Qt::Key_Menu, Qt::NoModifier, true},
      {Qt::Key_F10, Qt::ShiftModifier, true},
      {Qt::Key_F10, Qt::NoModifier, false},
      {Qt::Key_F10, Qt::ControlModifier, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    events.seen.clear();
    // The key press only reports rightClick and opens nothing itself. The form remembers the row's
    // position, and the popUpMenu call below uses it in place of the pointer's.
    QTest::keyClick(list, c.key, c.modifiers);
    EXPECT_EQ(events.seen, c.opens ? std::vector<std::string>{"rightClick"}
                                   : std::vector<std::string>{});
    if (!c.opens)
      continue;
    // What the handler then asks of the window.
    form->popUpMenu(MenuItem::菜单);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form->popupMenu()->isVisible(); }));
    EXPECT_EQ(form->popupMenu()->pos(), rowCorner);
    form->popupMenu()->hide();
  }
  // A disabled list, like a busy one, opens nothing.
  events.seen.clear();
  form->setDisabled(Control::超级列表框1, true);
  QTest::keyClick(list, Qt::Key_Menu);
  EXPECT_TRUE(events.seen.empty());
}

TEST_F(MainFormTest, TheWindowHasTheProgramsIcon) {
  const QIcon icon = form->windowIcon();
  ASSERT_FALSE(icon.isNull());
  const QList<QSize> sizes = icon.availableSizes();
  // The icon must carry these sizes itself; availableSizes lists what is stored, not what Qt could
  // scale to.
  for (const int side : {16, 32, 48})
    EXPECT_TRUE(sizes.contains(QSize(side, side))) << side;
}

// Closing must reach the callback exactly once and also hide the window.
TEST_F(MainFormTest, CloseCallsClosingOnce) {
  form->close();
  EXPECT_EQ(closings, 1);
  EXPECT_FALSE(form->isVisible());
}

} // namespace
} // namespace fotoloom
