// Autopilot: drives the real main window through the whole flow by itself
// (sign-in, analysis, download of one row) and notes what it saw. The demo
// runs it when there is no display, the benchmark to time the download, and
// the end-to-end tests to check the window.
//
// Threads: the user-interface thread only; it works from a timer of the
// Qt event loop and never blocks it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "job_api/controls.h"

namespace fotoloom {

class QtUserInterface;
class MainForm;

// What to do.
struct AutopilotPlan {
  QString profile; // typed into 编辑框1 before 分析
  int row = 0;     // the album list row to download
  MenuItem size = MenuItem::超清;
  bool openFolder = false; // leave 选择框1 ticked (it is at start)
  // Closes the window while the download runs, once this many photos have
  // been counted in the status bar (-1: let the download finish).
  int closeAfterPhotos = -1;
  // Closes the window while the download runs, once this file exists
  // (empty: no such close).
  QString closeWhenFile;
  QString screenshot;     // saved (PNG) before the window is closed
  int timeoutMs = 120000; // for the whole flow
};

// What happened. Texts as the window showed them.
struct AutopilotReport {
  bool qrShown = false;            // a decoded QR picture in 图片框1
  bool avatarShown = false;        // a different, colour picture after sign-in
  bool enabledAfterSignIn = false; // 按钮1 and 超级列表框1
  QStringList statuses;            // every status text, in order, no repeats
  QStringList rows; // after the analysis: the rows, cells "|"-joined
  bool disabledWhileDownloading = false; // seen at least once
  bool enabledAfterDownload = false;
  qint64 downloadMs = -1; // from "下载相册" to the final status
  bool finished = false;  // every step done
  QString failure;        // the step that timed out, if any
};

class Autopilot final : public QObject {
public:
  // Starts once the window has been loaded; closes it when done (or when a
  // step times out) and then calls `done` from the event loop.
  Autopilot(QtUserInterface &ui, AutopilotPlan plan,
            std::function<void(const AutopilotReport &)> done);

  const AutopilotReport &report() const { return report_; }

private:
  enum class Step { waitQr, waitSignIn, waitAnalysis, waitDownload, done };

  void tick();
  void noteStatus();
  void startAnalysis();
  void startDownload();
  void finish(const QString &failure);
  MainForm *form() const;
  QString status() const;
  bool enabled(Control control) const;

  QtUserInterface &ui_;
  AutopilotPlan plan_;
  std::function<void(const AutopilotReport &)> done_;
  AutopilotReport report_;
  Step step_ = Step::waitQr;
  qint64 qrKey_ = 0;
  QTimer timer_;
  QElapsedTimer clock_;
  QElapsedTimer download_;
};

// Parses a status such as "状态:正在下载,已下载 12张" into 12; -1 otherwise.
int photosInStatus(const QString &status);

} // namespace fotoloom
