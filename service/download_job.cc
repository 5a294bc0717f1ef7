#include <string>
#include <string_view>
#include <vector>

#include "job_api/app_state.h"
#include "job_api/main_window.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/kernel.h"
#include "platform/shell.h"
#include "service/album_download.h"
#include "service/busy_controls.h"
#include "service/download_plan.h"
#include "service/fetch_policy.h"
#include "service/window_jobs.h"
#include "work/pause_and_lock.h"

namespace fotoloom {
namespace {

constexpr Control kList = Control::超级列表框1;

// Opens the finished album's folder with the desktop's file manager.
void openFolder(const std::u16string &folder) {
  const std::string path = platform::hostPath(folder);
  if (!path.empty()) {
    ShellExecuteW(nullptr, u"open", platform::wideFromUtf8(path).c_str(), u"",
                  u"", SW_SHOWNORMAL);
  }
}

// The download's progress in the status bar, under the status mutex.
class WindowDownload final : public DownloadObserver {
public:
  explicit WindowDownload(const JobContext &job) : job_(job) {}

  void onPagesPosted() override { setBusyControls(job_.window, true); }

  void onProgress(const DownloadProgress &progress) override {
    MainWindow &window = job_.window;
    waitMutex(job_.app.statusMutex);
    window.setStatusText(0,
                         progress.throttledMs > 0
                             ? throttleStatusText(progress.throttledMs)
                             : platform::programText("状态:正在下载,已下载 ") +
                                   std::to_string(progress.photosDone) +
                                   platform::programText("张"));
    window.repaintNow(Control::状态条1);
    releaseMutex(job_.app.statusMutex);
  }

  void onFolderBusy() override {
    waitMutex(job_.app.statusMutex);
    job_.window.setStatusText(
        0, platform::programText("状态:等待同一相册的另一次下载结束"));
    job_.window.repaintNow(Control::状态条1);
    releaseMutex(job_.app.statusMutex);
  }

private:
  const JobContext &job_;
};

} // namespace

void runAlbumDownload(const JobContext &job) {
  AppState &app = job.app;
  MainWindow &window = job.window;
  app.selectedRow = window.currentRow(kList);
  // The folders of the whole list, as the command line gives them: a row's
  // folder depends on the names of the rows before it. Wide, so that albums
  // whose names differ only in characters that code page 936 lacks get
  // folders of their own.
  const std::vector<std::u16string> folderNames =
      albumFolderNames(app.albumListJson);
  const auto row = static_cast<std::size_t>(app.selectedRow);
  app.albumFolder = albumFolderOf(
      app.ownerFolder, app.selectedRow >= 0 && row < folderNames.size()
                           ? std::u16string_view(folderNames[row])
                           : std::u16string_view());
  WindowDownload observer(job);
  DownloadPlan plan = makeDownloadPlan(
      {app.ownerUid, app.albumListJson, app.likesJson}, app.selectedRow,
      app.albumFolder, app.sizeSegment.text(), app.sessionCookies);
  plan.naming =
      window.isChecked(Control::单选框2) ? PhotoNaming::post : PhotoNaming::id;
  plan.sidecars = app.sidecars.load();
  plan.ownerName = app.ownerNickW;
  const DownloadOutcome outcome =
      downloadAlbum(plan, observer,
                    {app.downloadPool, job.pacer, app.stallLimitMs,
                     app.pagesDone, app.photosDone});
  const DownloadTally tally{outcome.saved, outcome.skipped,
                            static_cast<int>(outcome.failures.size())};
  window.setStatusText(0, finalStatusText(tally, outcome.writeFault));
  setBusyControls(window, false);
  // Only the folder that the run made or found as a folder itself: the
  // opener runs whatever else it is handed.
  if (outcome.pagesPosted > 0 && outcome.folderVerified &&
      window.isChecked(Control::选择框1)) {
    openFolder(outcome.folder);
  }
}

} // namespace fotoloom
