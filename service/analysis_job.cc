/*
 * Runs one profile analysis for the window: it disables the controls, clears the rows and the
 * stored lists, lets analyseProfile do the fetching, then copies the outcome into AppState and
 * shows it. An end other than listed leaves the rows and both stored documents empty and shows a
 * failure text. Both ways out enable the controls before setting the last status text.
 */
#include <vector>

#include "job_api/app_state.h"
#include "job_api/main_window.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "service/album_analysis.h"
#include "service/busy_controls.h"
#include "service/fetch_policy.h"
#include "service/photo_folder.h"
#include "service/window_jobs.h"

namespace fotoloom {
namespace {

constexpr Control kList = Control::超级列表框1;

// Rows go to the window in batches: one cross-thread call per batch rather
// than four per album, and the list stays responsive between batches.
constexpr std::size_t kRowsPerBatch = 500;

// The name goes whole: album names may hold characters that code page 936
// lacks.
ListRow listRow(int number, const AlbumRow &album) {
  return {platform::wideText(std::to_string(number)), album.name,
          platform::wideText(std::to_string(album.photos)),
          platform::wideText(album.created)};
}

// The liked row comes last and takes the next number: 1200 albums give 1201 rows, sent as 500, 500
// and 201.
void listRows(MainWindow &window, const AnalysisOutcome &outcome) {
  std::vector<ListRow> batch;
  batch.reserve(kRowsPerBatch);
  int number = 0;
  const auto add = [&](const AlbumRow &album) {
    batch.push_back(listRow(++number, album));
    if (batch.size() == kRowsPerBatch) {
      window.addRows(kList, batch);
      batch.clear();
    }
  };
  for (const AlbumRow &album : outcome.albums) {
    add(album);
  }
  add(outcome.liked);
  // Rows that fill the last batch exactly, such as 499 albums and the liked row, were already sent
  // by `add`.
  if (!batch.empty()) {
    window.addRows(kList, batch);
  }
}

std::string status(std::string_view utf8) {
  return platform::programText(utf8);
}

// The status text of an analysis that did not list.
std::string failureStatus(const AnalysisOutcome &outcome) {
  switch (outcome.end) {
  case AnalysisEnd::sessionGone:
    return status("状态:登录已失效,请重新扫码登录");
  case AnalysisEnd::userNotFound:
    return status("状态:未找到该用户,请检查微博主页地址");
  case AnalysisEnd::networkFault:
  // Named only to complete the switch: the caller asks for this text when the end is not listed.
  case AnalysisEnd::listed:
    break;
  }
  return status("状态:网络错误,") + outcome.faultHost + " " +
         outcomeText(outcome.faultTry.status, outcome.faultTry.error);
}

// Shows the waits of a running analysis in the status text. It keeps a reference, so the window
// must outlive it.
class WindowAnalysis final : public AnalysisObserver {
public:
  explicit WindowAnalysis(MainWindow &window) : window_(window) {}
  void onThrottleWait(DWORD remainingMs) override {
    window_.setStatusText(0, throttleStatusText(remainingMs));
  }

private:
  MainWindow &window_;
};

} // namespace

void runAlbumAnalysis(const JobContext &job) {
  AppState &app = job.app;
  MainWindow &window = job.window;
  setBusyControls(window, true);
  window.clearRows(kList);
  // Emptied before the fetch, so that a failed analysis does not leave the previous profile's
  // lists behind the cleared rows.
  app.albumListJson = JsonDocument();
  app.likesJson = JsonDocument();

  ServiceClient client(job.pacer, app.stallLimitMs);
  WindowAnalysis observer(window);
  AnalysisOutcome outcome = analyseProfile(
      {window.getText(Control::编辑框1), app.sessionCookies, photoFolder()},
      client, observer);
  // Taken whatever the end, so a failed run replaces the earlier owner's id and names too;
  // ownerFolder changes only after a listing.
  app.ownerUid = outcome.ownerUid;
  app.ownerNick = outcome.ownerNick;
  app.ownerNickW = outcome.ownerNickW;
  if (outcome.end != AnalysisEnd::listed) {
    // Nothing listed from nothing: the rows stay empty.
    setBusyControls(window, false);
    window.setStatusText(0, failureStatus(outcome));
    return;
  }
  app.ownerFolder = outcome.ownerFolder;
  // The moves leave outcome.albums and outcome.liked alone, which listRows still needs.
  app.albumListJson = std::move(outcome.albumList);
  app.likesJson = std::move(outcome.likes);

  listRows(window, outcome);

  setBusyControls(window, false);
  window.setStatusText(0, status("状态:已成功获取用户相册数据"));
}

} // namespace fotoloom
