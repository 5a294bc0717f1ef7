#include "app/qt/main_form.h"

#include <QAction>
#include <QByteArray>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QTreeWidget>
#include <algorithm>

#include "app/main_form_table.h"
#include "app/qt/picture_box.h"

// Resources of a static library are registered by hand.
static void registerResources() { Q_INIT_RESOURCE(resources); }

namespace fotoloom {

namespace {

// Name of the dynamic property through which place() hands a control's designed position to
// TabControl::placePages(). Both have to use the same name.
constexpr char kDesignedPos[] = "fotoloomDesignedPos";

// Passes the length along because a string_view need not end with a null character.
QString fromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString nameOf(Control control) { return fromUtf8(controlName(control)); }

std::size_t indexOf(MenuItem item) {
  return static_cast<std::size_t>(std::ranges::find(kAllMenuItems, item) -
                                  kAllMenuItems.begin());
}

QString startTextOf(Control control) { return fromUtf8(startText(control)); }

QRect rectOf(Control control) {
  const FormRect rect = formControl(control).rect;
  return {rect.left, rect.top, rect.width, rect.height};
}

// A tab control whose pages place their controls relative to the tab
// control itself, as the form gives them, wherever the style puts the pane.
class TabControl final : public QTabWidget {
public:
  using QTabWidget::QTabWidget;

protected:
  // The base class runs first because it lays out the pane, whose position placePages() measures.
  void showEvent(QShowEvent *event) override {
    QTabWidget::showEvent(event);
    placePages();
  }
  void resizeEvent(QResizeEvent *event) override {
    QTabWidget::resizeEvent(event);
    placePages();
  }

private:
  // Subtracts the pane's offset from each designed position. With the pane at (2, 30), a control
  // designed at (16, 72) moves to (14, 42) in its page and so appears at (16, 72) of the tab
  // control. The result comes from the stored position, not the present one, so repeated calls do
  // not add up.
  void placePages() {
    QWidget *shown = currentWidget();
    if (shown == nullptr)
      return;
    // Every page sits at the same place in the pane.
    const QPoint pane = shown->mapTo(this, QPoint(0, 0));
    // Hidden pages are placed as well, with the offset measured on the shown one, so changing tabs
    // needs no further placing.
    for (int i = 0; i < count(); ++i) {
      for (QObject *child : widget(i)->children()) {
        auto *control = qobject_cast<QWidget *>(child);
        if (control == nullptr)
          continue;
        const QVariant designed = control->property(kDesignedPos);
        // Children that did not go through place() carry no such property and stay where they are.
        if (designed.isValid())
          control->move(designed.toPoint() - pane);
      }
    }
  }
};

} // namespace

MainForm::MainForm(WindowEvents &events, std::function<void()> closing)
    : events_(events), closing_(std::move(closing)) {
  registerResources();
  wakeUpContext_ = new QObject(this);
  setWindowTitle(fromUtf8(kFormFrame.title));
  // A Chinese UI face at the size the layout was designed for.
  QFont formFont = font();
  formFont.setFamilies({QStringLiteral("Noto Sans CJK SC"), formFont.family()});
  formFont.setPixelSize(kFormFontPixels);
  setFont(formFont);
  setFixedSize(kFormFrame.clientWidth, kFormFrame.clientHeight);
  move(kFormFrame.left, kFormFrame.top);

  tabs_ = new TabControl(this);
  tabs_->setObjectName(nameOf(Control::选择夹1));
  tabs_->setGeometry(rectOf(Control::选择夹1));
  tabs_->tabBar()->setFocusPolicy(Qt::ClickFocus);
  tabs_->setFocusPolicy(Qt::ClickFocus);
  QWidget *pages[kFormPages.size()] = {};
  for (std::size_t page = 0; page < kFormPages.size(); ++page) {
    pages[page] = new QWidget;
    tabs_->addTab(pages[page], fromUtf8(kFormPages[page]));
  }
  tabs_->setCurrentIndex(0);
  buildLoginPage(pages[0]);
  buildAlbumPage(pages[1]);
  buildAboutPage(pages[2]);

  statusBar_ = new QStatusBar(this);
  statusBar_->setObjectName(nameOf(Control::状态条1));
  statusBar_->setSizeGripEnabled(false);
  statusBar_->setGeometry(rectOf(Control::状态条1));
  statusPart0_ = new QLabel(statusBar_);
  statusPart0_->setObjectName(QStringLiteral("part0"));
  statusBar_->addWidget(statusPart0_, 1);

  buildMenu();

  // The tab order follows the layout: the address box, 分析, the album list.
  setTabOrder(edit1_, button1_);
  setTabOrder(button1_, list1_);
  setWindowIcon(QIcon(QStringLiteral(":/fotoloom/fotoloom.ico")));
}

MainForm::~MainForm() = default;

void MainForm::place(Control control, QWidget *widget) {
  const FormControl &designed = formControl(control);
  const QRect rect = rectOf(control);
  widget->setObjectName(nameOf(control));
  widget->setFixedSize(rect.size());
  widget->setProperty(kDesignedPos, rect.topLeft());
  widget->move(rect.topLeft());
  widget->setEnabled(designed.enabled);
  if (auto *button = qobject_cast<QAbstractButton *>(widget))
    button->setChecked(designed.checked);
}

void MainForm::buildLoginPage(QWidget *page) {
  picture1_ = new PictureBox(page);
  place(Control::图片框1, picture1_);
  // Forgetting the account hides behind a right click on its avatar, so that
  // the page keeps its layout.
  accountMenu_ = new QMenu(this);
  accountMenu_->setObjectName(QStringLiteral("账号菜单"));
  QAction *signOut = accountMenu_->addAction(fromUtf8(kSignOutItem));
  signOut->setObjectName(signOut->text());
  connectItem(signOut, [this] { events_.onSignOutSelected(); });
  picture1_->installEventFilter(this);
}

void MainForm::buildAlbumPage(QWidget *page) {
  label1_ = new QLabel(startTextOf(Control::标签1), page);
  label1_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  place(Control::标签1, label1_);

  edit1_ = new QLineEdit(startTextOf(Control::编辑框1), page);
  place(Control::编辑框1, edit1_);

  button1_ = new QPushButton(startTextOf(Control::按钮1), page);
  button1_->setFocusPolicy(Qt::StrongFocus);
  button1_->setAutoDefault(false);
  place(Control::按钮1, button1_);
  connect(button1_, &QPushButton::clicked, this,
          [this] { events_.onAnalyseClicked(); });
  // Enter in the address box is the button's press, while the button may be
  // pressed (a running analysis disables it).
  connect(edit1_, &QLineEdit::returnPressed, this, [this] {
    if (button1_->isEnabled())
      events_.onAnalyseClicked();
  });

  list1_ = new QTreeWidget(page);
  list1_->setColumnCount(kAlbumColumnCount);
  QStringList headers;
  for (const FormColumn &column : kAlbumColumns)
    headers << fromUtf8(column.header);
  list1_->setHeaderLabels(headers);
  for (int column = 0; column < kAlbumColumnCount; ++column)
    list1_->setColumnWidth(column, kAlbumColumns[column].width);
  list1_->header()->setStretchLastSection(false);
  list1_->header()->setSectionsMovable(false);
  list1_->setRootIsDecorated(false);
  list1_->setItemsExpandable(false);
  list1_->setUniformRowHeights(true);
  list1_->setAllColumnsShowFocus(true);
  list1_->setSelectionMode(QAbstractItemView::SingleSelection);
  list1_->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The right button's release is the list's right-click, on a row or not
  // (the press has already selected the row under the pointer).
  list1_->setContextMenuPolicy(Qt::PreventContextMenu);
  list1_->viewport()->installEventFilter(this);
  // The Menu key and Shift+F10 open the same menu from the keyboard.
  list1_->installEventFilter(this);
  place(Control::超级列表框1, list1_);

  check1_ = new QCheckBox(startTextOf(Control::选择框1), page);
  radio1_ = new QRadioButton(startTextOf(Control::单选框1), page);
  radio2_ = new QRadioButton(startTextOf(Control::单选框2), page);
  for (Control option :
       {Control::选择框1, Control::单选框1, Control::单选框2}) {
    QWidget *button = control(option);
    button->setFocusPolicy(Qt::ClickFocus);
    place(option, button);
  }
}

void MainForm::buildAboutPage(QWidget *page) {
  edit2_ = new QPlainTextEdit(page);
  edit2_->setPlainText(startTextOf(Control::编辑框2));
  edit2_->setReadOnly(true);
  edit2_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  edit2_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  edit2_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  QFont changelogFont = font();
  changelogFont.setPixelSize(kChangelogFontPixels);
  edit2_->setFont(changelogFont);
  edit2_->document()->setDocumentMargin(2);
  edit2_->setFocusPolicy(Qt::ClickFocus);
  // After setReadOnly, which chooses a cursor of its own.
  edit2_->viewport()->setCursor(Qt::WhatsThisCursor);
  edit2_->viewport()->installEventFilter(this);
  place(Control::编辑框2, edit2_);

  picture2_ = new PictureBox(page);
  picture2_->setBackground(QColor(kDonationBackground.red,
                                  kDonationBackground.green,
                                  kDonationBackground.blue));
  place(Control::图片框2, picture2_);
  QFile donation(QStringLiteral(":/fotoloom/donation.png"));
  if (donation.open(QIODevice::ReadOnly)) {
    picture2_->setImageBytes(donation.readAll());
  }
}

void MainForm::buildMenu() {
  QMenu *popup = new QMenu(fromUtf8(menuItemName(MenuItem::菜单)), this);
  menus_[indexOf(MenuItem::菜单)] = popup;
  actions_[indexOf(MenuItem::菜单)] = popup->menuAction();
  for (const FormMenuItem &entry : kFormMenu) {
    QMenu *parent = menus_[indexOf(entry.menu)];
    const QString text = fromUtf8(menuItemName(entry.item));
    const MenuItem item = entry.item;
    if (isMenu(item)) {
      QMenu *submenu = parent->addMenu(text);
      menus_[indexOf(item)] = submenu;
      actions_[indexOf(item)] = submenu->menuAction();
      continue;
    }
    QAction *action = parent->addAction(text);
    action->setCheckable(entry.checkable);
    actions_[indexOf(item)] = action;
    connectItem(action, [this, item] {
      if (item == MenuItem::下载相册)
        events_.onDownloadSelected();
      else if (item == MenuItem::保存照片说明)
        events_.onSidecarsToggled();
      else
        events_.onSizeSelected(item);
    });
  }
  for (MenuItem item : kAllMenuItems) {
    QAction *action = actions_[indexOf(item)];
    action->setObjectName(action->text());
    if (QMenu *menu = menus_[indexOf(item)])
      menu->setObjectName(action->text());
  }
}

// Routes an item's trigger to a handler with Qt's automatic toggle taken back. When a checked item
// is chosen, Qt clears it and passes false, and setChecked(true) restores it. That call does not
// emit triggered, so the handler is not entered twice.
void MainForm::connectItem(QAction *item, std::function<void()> handler) {
  connect(item, &QAction::triggered, this,
          [item, handler = std::move(handler)](bool checked) {
            // Check marks change only through setChecked, as on a plain
            // menu: undo the toggle Qt made on its own.
            if (item->isCheckable())
              item->setChecked(!checked);
            // Runs after the undo, so that marks the handler sets through MainForm::setChecked are
            // the ones that remain.
            handler();
          });
}

// Gives no null once the constructor has finished, which is why callers such as setDisabled() and
// repaintNow() use the result unchecked.
QWidget *MainForm::control(Control control) const {
  switch (control) {
  case Control::状态条1:
    return statusBar_;
  case Control::选择夹1:
    return tabs_;
  case Control::图片框1:
    return picture1_;
  case Control::标签1:
    return label1_;
  case Control::编辑框1:
    return edit1_;
  case Control::按钮1:
    return button1_;
  case Control::超级列表框1:
    return list1_;
  case Control::选择框1:
    return check1_;
  case Control::单选框1:
    return radio1_;
  case Control::单选框2:
    return radio2_;
  case Control::编辑框2:
    return edit2_;
  case Control::图片框2:
    return picture2_;
  }
  // Reached only by a value outside the cases above; the status bar keeps the result usable.
  return statusBar_;
}

QAction *MainForm::action(MenuItem item) const {
  return actions_[indexOf(item)];
}

QMenu *MainForm::popupMenu() const { return menus_[indexOf(MenuItem::菜单)]; }

bool MainForm::postWakeUp() const {
  return QMetaObject::invokeMethod(
      wakeUpContext_,
      [this] {
        if (wakeUp_)
          wakeUp_();
      },
      Qt::QueuedConnection);
}

// The row functions go through this check, so for a control other than the list they do nothing or
// answer -1 or an empty string.
QTreeWidget *MainForm::list(Control control) const {
  return control == Control::超级列表框1 ? list1_ : nullptr;
}

void MainForm::setDisabled(Control control, bool disabled) {
  this->control(control)->setEnabled(!disabled);
}

// Reads the text according to the widget's actual type. Controls without a text of their own, such
// as the list or a picture box, give an empty string.
QString MainForm::text(Control control) const {
  QWidget *widget = this->control(control);
  if (auto *line = qobject_cast<QLineEdit *>(widget))
    return line->text();
  if (auto *plain = qobject_cast<QPlainTextEdit *>(widget)) {
    // A multi-line edit box gives its lines joined by CR LF.
    QString text = plain->toPlainText();
    // Qt separates the lines with a single LF, so "a\nb" leaves here as "a\r\nb".
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
  }
  if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
    return button->text();
  }
  if (widget == label1_)
    return label1_->text();
  return {};
}

void MainForm::setPicture(Control control,
                          std::span<const std::uint8_t> image) {
  if (auto *box = qobject_cast<PictureBox *>(this->control(control))) {
    // Decoded at once, so the bytes need not be copied.
    box->setImageBytes(
        QByteArray::fromRawData(reinterpret_cast<const char *>(image.data()),
                                static_cast<qsizetype>(image.size())));
  }
}

// The bar has a single part, number 0; text for another part is dropped.
void MainForm::setStatusText(int part, const QString &text) {
  if (part == 0)
    statusPart0_->setText(text);
}

void MainForm::repaintNow(Control control) {
  // repaint() draws before it returns, whereas update() would wait for the message loop. A caller
  // that keeps the thread busy afterwards still gets its change on screen.
  this->control(control)->repaint();
}

void MainForm::clearRows(Control control) {
  if (QTreeWidget *rows = list(control))
    rows->clear();
}

int MainForm::addRow(Control control, const QString &text) {
  QTreeWidget *rows = list(control);
  if (rows == nullptr)
    return -1;
  // Constructing the item with the list as parent appends it and hands over ownership.
  auto *item = new QTreeWidgetItem(rows);
  item->setText(0, text);
  // The index counts from 0 and is what setCell() and cellText() expect as row, so the first row
  // after clearRows() gives 0.
  return rows->indexOfTopLevelItem(item);
}

void MainForm::addRows(Control control,
                       std::span<const std::vector<QString>> rows) {
  QTreeWidget *list = this->list(control);
  if (list == nullptr)
    return;
  const int columns = list->columnCount();
  QList<QTreeWidgetItem *> items;
  items.reserve(static_cast<qsizetype>(rows.size()));
  for (const std::vector<QString> &cells : rows) {
    auto *item = new QTreeWidgetItem();
    for (std::size_t i = 0; i < cells.size() && static_cast<int>(i) < columns;
         ++i)
      item->setText(static_cast<int>(i), cells[i]);
    items.push_back(item);
  }
  // The list takes the items over.
  list->addTopLevelItems(items);
}

void MainForm::setCell(Control control, int row, int column,
                       const QString &text) {
  QTreeWidget *rows = list(control);
  if (rows == nullptr || column < 0 || column >= rows->columnCount())
    return;
  // topLevelItem gives null for a row out of range, negative ones included, so a stale index
  // changes nothing.
  if (QTreeWidgetItem *item = rows->topLevelItem(row)) {
    item->setText(column, text);
  }
}

int MainForm::currentRow(Control control) const {
  QTreeWidget *rows = list(control);
  if (rows == nullptr)
    return -1;
  // Asks for the selection rather than the current item, since a row can be current without being
  // selected. Single selection mode means there is at most one entry.
  const QList<QTreeWidgetItem *> selected = rows->selectedItems();
  return selected.isEmpty() ? -1 : rows->indexOfTopLevelItem(selected.first());
}

// An empty answer can mean an empty cell as well as a row or column that does not exist.
QString MainForm::cellText(Control control, int row, int column) const {
  QTreeWidget *rows = list(control);
  if (rows == nullptr || column < 0 || column >= rows->columnCount())
    return {};
  QTreeWidgetItem *item = rows->topLevelItem(row);
  return item == nullptr ? QString() : item->text(column);
}

void MainForm::popUpMenu(MenuItem menu) {
  // popup() rather than exec(): no nested event loop.
  if (QMenu *shown = menus_[indexOf(menu)])
    shown->popup(keyboardMenuAt_.value_or(QCursor::pos()));
  keyboardMenuAt_.reset();
}

void MainForm::setChecked(MenuItem item, bool checked) {
  if (isMenu(item))
    return;
  QAction *target = action(item);
  if (checked)
    target->setCheckable(true);
  target->setChecked(checked);
}

// Covers the check box and the radio buttons. The plain push button is not checkable and controls
// of other kinds are no buttons, so both answer false.
bool MainForm::isChecked(Control control) const {
  if (auto *button = qobject_cast<QAbstractButton *>(this->control(control))) {
    return button->isCheckable() && button->isChecked();
  }
  return false;
}

void MainForm::closeEvent(QCloseEvent *event) {
  // Runs before the event is accepted, while the form and its controls still exist, so the
  // shut-down can still use them.
  if (closing_)
    closing_();
  event->accept();
}

bool MainForm::eventFilter(QObject *watched, QEvent *event) {
  const QEvent::Type type = event->type();
  if (watched == list1_ && type == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool menuKey =
        key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier;
    const bool shiftF10 =
        key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
    if ((menuKey || shiftF10) && list1_->isEnabled()) {
      // At the selected row, where the keyboard user looks, rather than at
      // the pointer.
      QTreeWidgetItem *row = list1_->currentItem();
      const QRect rect = row != nullptr ? list1_->visualItemRect(row) : QRect();
      const QPoint corner = rect.isValid() ? rect.bottomLeft() : QPoint();
      keyboardMenuAt_ = list1_->viewport()->mapToGlobal(corner);
      events_.onListRightClick();
      return true;
    }
    return QWidget::eventFilter(watched, event);
  }
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
      type != QEvent::MouseButtonDblClick) {
    return QWidget::eventFilter(watched, event);
  }
  // A disabled control gets no mouse input.
  auto *widget = qobject_cast<QWidget *>(watched);
  if (widget == nullptr || !widget->isEnabled()) {
    return QWidget::eventFilter(watched, event);
  }
  const Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
  if (watched == list1_->viewport() && type == QEvent::MouseButtonRelease &&
      button == Qt::RightButton) {
    keyboardMenuAt_.reset();
    events_.onListRightClick();
  }
  if (watched == picture1_ && type == QEvent::MouseButtonRelease &&
      button == Qt::RightButton && picture1_->hasPicture()) {
    accountMenu_->popup(QCursor::pos());
  }
  if (watched == edit2_->viewport() && button == Qt::LeftButton) {
    // Every press counts once. The second press of a double click comes as
    // a press followed by a double-click event, or (from some sources) as
    // the double-click event alone.
    if (type == QEvent::MouseButtonPress ||
        (type == QEvent::MouseButtonDblClick && !aboutPressSeen_)) {
      events_.onAboutTextPressed();
    }
    aboutPressSeen_ = type != QEvent::MouseButtonRelease;
  }
  return QWidget::eventFilter(watched, event);
}

} // namespace fotoloom
