/*
 * Drives the main window through sign-in, analysis and the download of one row as a state machine
 * run by a repeating timer. Each tick reads the widgets, notes a changed status text and, once the
 * sign that the current step waits for is there, starts the next step. The helpers that read or
 * press controls need a live form, which tick checks first. Every ending, whether success, planned
 * early close or timeout, goes through finish, which hands the report over and closes the window.
 */
#include "tools/demo_driver/autopilot.h"

#include <QAbstractButton>
#include <QAction>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/qt/main_form.h"
#include "app/qt/picture_box.h"
#include "app/qt/qt_user_interface.h"

namespace fotoloom {
namespace {

constexpr int kTickMs = 10;
// While the download runs: its end is timed, so it is noticed at once.
constexpr int kDownloadTickMs = 1;

// Follows the account's name, so it is searched for anywhere in the text; kAnalysed must match
// whole, and the two below are prefixes before a count.
const QString kSignedIn = QStringLiteral(" 已成功登录");
const QString kAnalysed = QStringLiteral("状态:已成功获取用户相册数据");
const QString kDownloaded = QStringLiteral("状态:下载完成,已下载 ");
const QString kDownloading = QStringLiteral("状态:正在下载,已下载 ");

} // namespace

// The pattern is anchored at both ends: "状态:下载完成,已下载 40张" gives 40, a throttle's countdown gives
// -1.
int photosInStatus(const QString &status) {
  static const QRegularExpression pattern(
      QStringLiteral("^状态:(?:正在下载|下载完成),已下载 (\\d+)张$"));
  const auto match = pattern.match(status);
  return match.hasMatch() ? match.captured(1).toInt() : -1;
}

Autopilot::Autopilot(QtUserInterface &ui, AutopilotPlan plan,
                     std::function<void(const AutopilotReport &)> done)
    : ui_(ui), plan_(std::move(plan)), done_(std::move(done)) {
  timer_.setInterval(kTickMs);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
  // The first tick comes from the event loop, after the window's load.
  timer_.start();
  // Started here, so the time limit also covers loading the window.
  clock_.start();
}

MainForm *Autopilot::form() const {
  return ui_.window() != nullptr ? ui_.window()->form() : nullptr;
}

QString Autopilot::status() const {
  auto *label = form()->control(Control::状态条1)->findChild<QLabel *>();
  return label != nullptr ? label->text() : QString();
}

bool Autopilot::enabled(Control control) const {
  return form()->control(control)->isEnabled();
}

// Drops only a repeat of the last text: A, B, A stays three entries.
void Autopilot::noteStatus() {
  const QString text = status();
  if (report_.statuses.isEmpty() || report_.statuses.back() != text) {
    report_.statuses.append(text);
  }
}

void Autopilot::tick() {
  if (form() == nullptr) {
    timer_.stop(); // the window went away without us
    return;
  }
  // Comes before the step is handled, so the text that ends the flow is already in the report that
  // finish passes on.
  noteStatus();
  auto *picture = static_cast<PictureBox *>(form()->control(Control::图片框1));
  const QPixmap shown = picture->pixmap();
  switch (step_) {
  case Step::waitQr:
    if (picture->hasPicture() && !shown.isNull()) {
      // A saved session shows its account at once, without a code.
      const bool resumed = status().contains(kSignedIn);
      report_.qrShown = !resumed;
      // With a resumed session the account's picture is already up. Keeping its key would make the
      // next step wait for a different picture until the timeout; 0 lets this one pass.
      qrKey_ = resumed ? 0 : shown.cacheKey();
      step_ = Step::waitSignIn;
    }
    break;
  case Step::waitSignIn:
    // The text may change before the picture does, so the picture must also differ from the code's
    // and hold some colour. A redrawn black and white code has a new key but is still all gray.
    if (status().contains(kSignedIn) && picture->hasPicture() &&
        shown.cacheKey() != qrKey_ && !shown.toImage().allGray()) {
      report_.avatarShown = true;
      report_.enabledAfterSignIn =
          enabled(Control::按钮1) && enabled(Control::超级列表框1);
      startAnalysis();
    }
    break;
  case Step::waitAnalysis:
    if (status() == kAnalysed && enabled(Control::按钮1)) {
      auto *list =
          static_cast<QTreeWidget *>(form()->control(Control::超级列表框1));
      for (int row = 0; row < list->topLevelItemCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < list->columnCount(); ++column) {
          cells << list->topLevelItem(row)->text(column);
        }
        report_.rows << cells.join(QLatin1Char('|'));
      }
      startDownload();
    }
    break;
  case Step::waitDownload: {
    const QString text = status();
    if (!enabled(Control::超级列表框1) && !enabled(Control::按钮1)) {
      report_.disabledWhileDownloading = true;
    }
    // The count may jump between ticks, hence "at least". Texts without a count give -1 and never
    // reach a limit of 0 or more.
    if (plan_.closeAfterPhotos >= 0 && text.startsWith(kDownloading) &&
        photosInStatus(text) >= plan_.closeAfterPhotos) {
      finish({});
      return;
    }
    // A file left from an earlier run would close the window on the first tick of this step.
    if (!plan_.closeWhenFile.isEmpty() &&
        QFileInfo::exists(plan_.closeWhenFile)) {
      finish({});
      return;
    }
    // The busy controls come back one queued call at a time, 编辑框1 last.
    if (text.startsWith(kDownloaded) && enabled(Control::编辑框1)) {
      report_.downloadMs = download_.elapsed();
      report_.enabledAfterDownload =
          enabled(Control::超级列表框1) && enabled(Control::按钮1);
      // Followed by a return, not a break: step_ is now done, for which kSteps has no entry, and
      // the timeout check would index past its end.
      finish({});
      return;
    }
    break;
  }
  case Step::done:
    return;
  }
  if (clock_.elapsed() > plan_.timeoutMs) {
    // Indexed by Step, so both must keep the same order: waitAnalysis is 2, "analysis".
    static const char *const kSteps[] = {"QR code", "sign-in", "analysis",
                                         "download"};
    finish(QStringLiteral("timed out waiting for the %1")
               .arg(QLatin1String(kSteps[static_cast<int>(step_)])));
  }
}

void Autopilot::startAnalysis() {
  // As a person would: to the album page first.
  if (auto *tabs =
          qobject_cast<QTabWidget *>(form()->control(Control::选择夹1))) {
    tabs->setCurrentIndex(1);
  }
  auto *address = static_cast<QLineEdit *>(form()->control(Control::编辑框1));
  if (!plan_.profile.isEmpty()) {
    address->setText(plan_.profile);
  }
  static_cast<QPushButton *>(form()->control(Control::按钮1))->click();
  // The click's own text, before the analysis replaces it: a tick could
  // come too late to see it.
  noteStatus();
  step_ = Step::waitAnalysis;
}

void Autopilot::startDownload() {
  auto *list =
      static_cast<QTreeWidget *>(form()->control(Control::超级列表框1));
  // Rows count from 0: row 0 is the one listed as "1|…".
  list->setCurrentItem(list->topLevelItem(plan_.row));
  auto *openFolder =
      qobject_cast<QAbstractButton *>(form()->control(Control::选择框1));
  // A click toggles the box, so it is made only when the state differs from the plan.
  if (openFolder != nullptr && openFolder->isChecked() != plan_.openFolder) {
    openFolder->click();
  }
  form()->action(plan_.size)->trigger();
  timer_.setTimerType(Qt::PreciseTimer);
  timer_.setInterval(kDownloadTickMs);
  // Started before the trigger, so work done inside that call is timed too.
  download_.start();
  form()->action(MenuItem::下载相册)->trigger();
  step_ = Step::waitDownload;
}

void Autopilot::finish(const QString &failure) {
  report_.failure = failure;
  // A planned early close leaves both finished false and failure empty, which tells it from a
  // timeout.
  report_.finished = failure.isEmpty() && plan_.closeAfterPhotos < 0 &&
                     plan_.closeWhenFile.isEmpty();
  step_ = Step::done;
  timer_.stop();
  if (!plan_.screenshot.isEmpty()) {
    form()->grab().save(plan_.screenshot, "PNG");
  }
  if (done_) {
    done_(report_);
  }
  // Comes last, since the screenshot needs the form and done_ is to have the report before the
  // window goes.
  form()->close();
}

} // namespace fotoloom
