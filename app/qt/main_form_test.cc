#include "app/qt/main_form.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QBuffer>
#include <QHeaderView>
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
#include <string>
#include <string_view>
#include <vector>

#include "app/qt/picture_box.h"

namespace fotoloom {
namespace {

// Records the events the form raises, in order.
class RecordingEvents final : public WindowEvents {
public:
  void onWindowCreated() override { seen.push_back("created"); }
  void onWindowDestroying() override { seen.push_back("destroying"); }
  void onAnalyseClicked() override { seen.push_back("analyse"); }
  void onListRightClick() override { seen.push_back("rightClick"); }
  void onAboutTextPressed() override { seen.push_back("aboutPressed"); }
  void onDownloadSelected() override { seen.push_back("download"); }
  void onSizeSelected(MenuItem item) override {
    seen.push_back("size " + std::string(menuItemName(item)));
  }
  void onSignOutSelected() override { seen.push_back("signOut"); }
  std::vector<std::string> seen;
};

std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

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
    form = std::make_unique<MainForm>(events, [this] { closings++; });
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }

  template <class T = QWidget> T *find(const char *utf8Name) {
    return form->findChild<T *>(QString::fromUtf8(utf8Name));
  }

  void showPage(int index) {
    find<QTabWidget>("选择夹1")->setCurrentIndex(index);
    QCoreApplication::processEvents();
  }

  RecordingEvents events;
  int closings = 0;
  std::unique_ptr<MainForm> form;
};

TEST_F(MainFormTest, WindowAndPagesAsDesigned) {
  EXPECT_EQ(form->windowTitle(), QStringLiteral("FotoloomV7.2"));
  EXPECT_EQ(form->pos(), QPoint(50, 50));
  EXPECT_EQ(form->size(), QSize(522, 482));

  auto *tabs = find<QTabWidget>("选择夹1");
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->geometry(), QRect(16, 16, 496, 440));
  ASSERT_EQ(tabs->count(), 3);
  EXPECT_EQ(tabs->tabText(0), QStringLiteral("登录"));
  EXPECT_EQ(tabs->tabText(1), QStringLiteral("相册"));
  EXPECT_EQ(tabs->tabText(2), QStringLiteral("关于"));
  EXPECT_EQ(tabs->currentIndex(), 0);

  auto *status = find<QStatusBar>("状态条1");
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->geometry(), QRect(0, 462, 522, 20));
  EXPECT_EQ(form->text(Control::状态条1), QString());
  EXPECT_TRUE(events.seen.empty()); // the form raises no created event
}

struct DesignedControl {
  const char *name;
  int page;
  QRect rect; // relative to the tab control
  const char *text;
  bool enabled;
  bool checked;
};

TEST_F(MainFormTest, ControlsOnThePagesAsDesigned) {
  const DesignedControl designed[] = {
      {"图片框1", 0, {136, 144, 182, 182}, "", true, false},
      {"标签1", 1, {18, 37, 62, 24}, "微博主页", true, false},
      {"编辑框1", 1, {73, 37, 335, 24}, nullptr, true, false},
      {"按钮1", 1, {416, 36, 64, 25}, "分析", true, false},
      {"超级列表框1", 1, {16, 72, 464, 320}, "", true, false},
      {"选择框1", 1, {16, 400, 140, 24}, "下载完成自动打开目录", true, true},
      {"单选框1", 1, {182, 400, 140, 24}, "照片使用原始编号命名", true, true},
      {"单选框2", 1, {339, 400, 140, 24}, "照片使用微博内容命名", false, false},
      {"编辑框2", 2, {8, 40, 235, 368}, nullptr, true, false},
      {"图片框2", 2, {248, 40, 235, 368}, "", true, false},
  };
  auto *tabs = find<QTabWidget>("选择夹1");
  for (const DesignedControl &control : designed) {
    SCOPED_TRACE(control.name);
    showPage(control.page);
    QWidget *widget = find(control.name);
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->parentWidget(), tabs->widget(control.page));
    EXPECT_EQ(QRect(widget->mapTo(tabs, QPoint(0, 0)), widget->size()),
              control.rect);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_EQ(widget->isEnabled(), control.enabled);
    if (control.text != nullptr) {
      EXPECT_EQ(form->text(static_cast<Control>(
                    std::find_if(kAllControls.begin(), kAllControls.end(),
                                 [&](Control c) {
                                   return controlName(c) == control.name;
                                 }) -
                    kAllControls.begin())),
                QString::fromUtf8(control.text));
    }
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
      EXPECT_EQ(button->isChecked(), control.checked);
    }
  }
  EXPECT_FALSE(find<QLineEdit>("编辑框1")->text().isEmpty());
  EXPECT_TRUE(find<QPlainTextEdit>("编辑框2")->isReadOnly());
}

TEST_F(MainFormTest, AlbumListColumns) {
  auto *list = find<QTreeWidget>("超级列表框1");
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->columnCount(), 4);
  const char *headers[] = {"序号", "相册名", "照片数", "创建时间"};
  const int widths[] = {50, 180, 100, 120};
  for (int column = 0; column < 4; ++column) {
    EXPECT_EQ(list->headerItem()->text(column),
              QString::fromUtf8(headers[column]));
    EXPECT_EQ(list->header()->sectionSize(column), widths[column]);
  }
  EXPECT_EQ(list->topLevelItemCount(), 0);
}

TEST_F(MainFormTest, ChangelogTextCursorAndPress) {
  const char *lines[] = {"",
                         "What's new:",
                         "2018.03.16",
                         "================================",
                         "1.新增下载切换下载图片质量；",
                         "",
                         "What's new:",
                         "2018.02.23",
                         "================================",
                         "1.新增下载“我赞过的”专辑；",
                         "",
                         "What's new:",
                         "2017.10.26",
                         "================================",
                         "1.修复二维码获取失败的问题；",
                         "",
                         "What's new:",
                         "2017.09.02",
                         "================================",
                         "1.修复二维码获取失败的问题；",
                         "2.修复内存泄漏及多线程安全隐患",
                         "",
                         "What's new:",
                         "2017.06.23",
                         "================================",
                         "1.修复二维码获取失败的问题；",
                         "",
                         "What's new:",
                         "2016.11.23",
                         "================================",
                         "1.修复下载图片出现的卡死；",
                         "2.重新设计界面,更加简便好用；",
                         "",
                         "What's new:",
                         "2016.11.11",
                         "================================",
                         "1.修复打开提示“数据或数组类型不匹配”错误；",
                         "2.将程序图标升级为64*64大小,更加适合Win7以上用户；"};
  QStringList expected;
  for (const char *line : lines)
    expected << QString::fromUtf8(line);
  EXPECT_EQ(form->text(Control::编辑框2),
            expected.join(QStringLiteral("\r\n")));

  showPage(2);
  auto *changelog = find<QPlainTextEdit>("编辑框2");
  EXPECT_EQ(changelog->viewport()->cursor().shape(), Qt::WhatsThisCursor);
  EXPECT_EQ(changelog->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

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
  const QColor background(92, 146, 239);
  EXPECT_EQ(box->palette().color(QPalette::Window), background);
  const QImage picture = box->pixmap().toImage();
  EXPECT_EQ(QColor(picture.pixel(0, 0)), background);
  EXPECT_EQ(QColor(picture.pixel(218, 348)), background);
}

TEST_F(MainFormTest, MenuItemsAndCheckMarks) {
  QMenu *menu = find<QMenu>("菜单");
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu, form->popupMenu());
  EXPECT_FALSE(menu->isVisible());
  const QList<QAction *> items = menu->actions();
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0]->text(), QStringLiteral("下载相册"));
  EXPECT_FALSE(items[0]->isChecked());
  ASSERT_NE(items[1]->menu(), nullptr);
  EXPECT_EQ(items[1]->text(), QStringLiteral("下载类型"));
  const QList<QAction *> sizes = items[1]->menu()->actions();
  ASSERT_EQ(sizes.size(), 4);
  const char *names[] = {"超清", "高清", "标清", "缩略"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(sizes[i]->text(), QString::fromUtf8(names[i]));
    EXPECT_EQ(sizes[i], form->action(kSizeItems[i]));
    EXPECT_TRUE(sizes[i]->isEnabled());
    EXPECT_FALSE(sizes[i]->isChecked());
  }

  // Choosing an item runs its handler and leaves the marks to setChecked.
  sizes[0]->trigger();
  items[0]->trigger();
  EXPECT_EQ(events.seen, (std::vector<std::string>{"size 超清", "download"}));
  EXPECT_FALSE(sizes[0]->isChecked());

  form->setChecked(MenuItem::高清, true);
  sizes[1]->trigger();
  EXPECT_TRUE(sizes[1]->isChecked());
  form->setChecked(MenuItem::高清, false);
  EXPECT_FALSE(sizes[1]->isChecked());
}

TEST_F(MainFormTest, ControlEvents) {
  showPage(1);
  QTest::mouseClick(find("按钮1"), Qt::LeftButton);
  auto *list = find<QTreeWidget>("超级列表框1");
  QTest::mouseClick(list->viewport(), Qt::RightButton, {}, QPoint(200, 200));
  form->addRow(Control::超级列表框1, QStringLiteral("1"));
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
  EXPECT_TRUE(QTest::qWaitFor([&] { return form->popupMenu()->isVisible(); }));
  form->popupMenu()->hide();
}

TEST_F(MainFormTest, ListRowsAndCells) {
  const Control list = Control::超级列表框1;
  EXPECT_EQ(form->addRow(list, QStringLiteral("1")), 0);
  EXPECT_EQ(form->addRow(list, QStringLiteral("2")), 1);
  form->setCell(list, 1, 1, QStringLiteral("我赞过的"));
  form->setCell(list, 1, 3, QStringLiteral("-"));
  form->setCell(list, 2, 1, QStringLiteral("no such row"));
  form->setCell(list, 0, 4, QStringLiteral("no such column"));
  EXPECT_EQ(form->cellText(list, 0, 0), QStringLiteral("1"));
  EXPECT_EQ(form->cellText(list, 1, 1), QStringLiteral("我赞过的"));
  EXPECT_EQ(form->cellText(list, 1, 3), QStringLiteral("-"));
  EXPECT_EQ(form->cellText(list, 1, 2), QString());
  EXPECT_EQ(form->cellText(list, 2, 0), QString());
  EXPECT_EQ(form->cellText(list, -1, 0), QString());
  EXPECT_EQ(form->addRow(Control::按钮1, QStringLiteral("x")), -1);

  EXPECT_EQ(form->currentRow(list), -1);
  auto *widget = find<QTreeWidget>("超级列表框1");
  showPage(1);
  QTest::mouseClick(widget->viewport(), Qt::LeftButton, {},
                    widget->visualItemRect(widget->topLevelItem(1)).center());
  EXPECT_EQ(form->currentRow(list), 1);

  form->clearRows(list);
  EXPECT_EQ(widget->topLevelItemCount(), 0);
  EXPECT_EQ(form->currentRow(list), -1);
  EXPECT_EQ(form->addRow(list, QStringLiteral("1")), 0);
}

TEST_F(MainFormTest, PicturesDecodeOrClear) {
  auto *box = find<PictureBox>("图片框1");
  form->setPicture(Control::图片框1, pngOf(180, 180, Qt::black));
  EXPECT_TRUE(box->hasPicture());
  EXPECT_EQ(box->pixmap().size(), QSize(180, 180));
  form->setPicture(Control::图片框1, pngOf(400, 200, Qt::red));
  EXPECT_EQ(box->pixmap().size(), QSize(182, 91)); // scaled into the box
  form->setPicture(Control::图片框1, bytesOf("not an image"));
  EXPECT_FALSE(box->hasPicture());
  EXPECT_TRUE(box->pixmap().isNull());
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
  EXPECT_TRUE(menu->isVisible());
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("退出登录"));
  menu->actions()[0]->trigger();
  menu->hide();
  EXPECT_EQ(events.seen, std::vector<std::string>{"signOut"});
  EXPECT_EQ(box->geometry(), before);
}

TEST_F(MainFormTest, StatusCheckStateAndTabOrder) {
  form->setStatusText(0, QStringLiteral("状态:已成功登录"));
  form->setStatusText(1, QStringLiteral("ignored"));
  EXPECT_EQ(find<QStatusBar>("状态条1")->findChild<QLabel *>()->text(),
            QStringLiteral("状态:已成功登录"));
  form->repaintNow(Control::状态条1);

  EXPECT_TRUE(form->isChecked(Control::选择框1));
  EXPECT_TRUE(form->isChecked(Control::单选框1));
  EXPECT_FALSE(form->isChecked(Control::单选框2));
  EXPECT_FALSE(form->isChecked(Control::按钮1));
  showPage(1);
  QTest::mouseClick(find("选择框1"), Qt::LeftButton);
  EXPECT_FALSE(form->isChecked(Control::选择框1));

  // Only 编辑框1 and 超级列表框1 are in the tab order.
  find("编辑框1")->setFocus();
  QTest::keyClick(find("编辑框1"), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), find("超级列表框1"));
  QTest::keyClick(find("超级列表框1"), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), find("编辑框1"));
}

TEST_F(MainFormTest, CloseCallsClosingOnce) {
  form->close();
  EXPECT_EQ(closings, 1);
  EXPECT_FALSE(form->isVisible());
}

} // namespace
} // namespace fotoloom
