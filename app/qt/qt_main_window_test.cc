// The cross-thread suite against the Qt window, offscreen.
#include "app/qt/qt_main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cross_thread_window_tests.h"
#include "app/qt/picture_box.h"

namespace fotoloom {
namespace {

// How the suite sees the Qt form: through its widgets.
class QtWindowDriver {
public:
  using Window = QtMainWindow;

  void show(Window &window) { window.form()->show(); }
  // Runs the event loop until done answers true, for at most 10 seconds, and returns false on
  // timeout. Calls queued from other threads are carried out meanwhile.
  bool pumpUntil(const std::function<bool()> &done) {
    return QTest::qWaitFor(done, 10000);
  }
  // Handles what is already queued and returns without waiting for more.
  void pumpPending() { QCoreApplication::processEvents(); }
  void close(Window &window) { window.form()->close(); }

  void setAddress(Window &window, std::string_view utf8) {
    widget<QLineEdit>(window, Control::编辑框1)
        ->setText(QString::fromUtf8(utf8.data(),
                                    static_cast<qsizetype>(utf8.size())));
  }
  std::string statusShown(Window &window) {
    return widget<QStatusBar>(window, Control::状态条1)
        ->findChild<QLabel *>()
        ->text()
        .toStdString();
  }
  // A missing row gives a marker text, so the suite can tell it from an existing cell that is
  // empty.
  std::u16string cellShown(Window &window, int row, int column) {
    QTreeWidgetItem *item =
        widget<QTreeWidget>(window, Control::超级列表框1)->topLevelItem(row);
    return item == nullptr ? u"(no row)" : item->text(column).toStdU16String();
  }
  bool enabledShown(Window &window, Control control) {
    return window.form()->control(control)->isEnabled();
  }
  bool checkMarkShown(Window &window, MenuItem item) {
    return window.form()->action(item)->isChecked();
  }
  bool pictureShown(Window &window, Control control) {
    return widget<PictureBox>(window, control)->hasPicture();
  }
  // A small valid PNG made in memory, which the picture box can decode.
  std::vector<std::uint8_t> picture() {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return {bytes.begin(), bytes.end()};
  }

  // Reports a changed cell with its row, column and new text. The connection has no receiver
  // object, so it lasts until unwatchCells or the list's end. Only the latest connection is kept,
  // so call unwatchCells before watching again.
  void watchCells(Window &window, testing::CellSeen seen) {
    QTreeWidget *list = widget<QTreeWidget>(window, Control::超级列表框1);
    watch_ = QObject::connect(
        list, &QTreeWidget::itemChanged,
        [list, seen = std::move(seen)](QTreeWidgetItem *item, int column) {
          seen(list->indexOfTopLevelItem(item), column,
               item->text(column).toStdU16String());
        });
  }
  void unwatchCells(Window &) { QObject::disconnect(watch_); }

private:
  // Widget must match the control's real class, since qobject_cast gives null otherwise and most
  // callers use the result at once.
  template <class Widget> static Widget *widget(Window &window, Control c) {
    return qobject_cast<Widget *>(window.form()->control(c));
  }

  // The connection made by watchCells, kept so that unwatchCells can undo it.
  QMetaObject::Connection watch_;
};

} // namespace

namespace testing {
// Runs the shared typed suite with this driver, which supplies both the window type and the access
// to its widgets.
INSTANTIATE_TYPED_TEST_SUITE_P(Qt, CrossThreadWindowTest, QtWindowDriver);
} // namespace testing

} // namespace fotoloom
