#include "service/album_download.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/app_state.h"
#include "core/main_window.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/kernel.h"
#include "platform/shell.h"
#include "service/album_addresses.h"
#include "service/busy_controls.h"
#include "service/json_wide_text.h"
#include "service/leftover_files.h"
#include "service/path_component.h"
#include "service/photo_save.h"
#include "work/pacing.h"
#include "work/worker_pool.h"
#include "json/json_document.h"

namespace fotoloom {
namespace {

constexpr int kProgressPauseMs = 500;
constexpr Control kList = Control::超级列表框1;

// Pages posted beyond those that have come back: one for each worker of the
// pool. The page count that the album list claims is only an upper bound;
// the pages that really come back decide, so a claim of billions of photos
// costs about this many requests past the album's real end; as many failed
// pages end the posting too.
constexpr std::int32_t kPagesAhead = 10;
constexpr std::int32_t kNoEmptyPage = std::numeric_limits<std::int32_t>::max();

void showProgress(MainWindow &window, std::string_view before,
                  std::int32_t photos) {
  window.setStatusText(0, platform::programText(before) +
                              std::to_string(photos) +
                              platform::programText("张"));
}

// Opens the finished album's folder with the desktop's file manager.
void openFolder(const std::u16string &folder) {
  const std::string path = platform::hostPath(folder);
  if (!path.empty()) {
    ShellExecuteW(nullptr, u"open", platform::wideFromUtf8(path).c_str(), u"",
                  u"", SW_SHOWNORMAL);
  }
}

} // namespace

DownloadRun::DownloadRun(DownloadPlan plan,
                         std::atomic<std::int32_t> &pagesDone,
                         std::atomic<std::int32_t> &photosDone, Pacer &pacer,
                         DWORD stallLimitMs, WorkerPool *pool)
    : plan(std::move(plan)), pool(pool), pagesDone(pagesDone),
      photosDone(photosDone), client(pacer, stallLimitMs),
      index(this->plan.folder), firstEmptyPage_(kNoEmptyPage),
      pageEnded_(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

DownloadRun::~DownloadRun() {
  if (pageEnded_ != nullptr) {
    CloseHandle(pageEnded_);
  }
}

void DownloadRun::noteEmptyPage(std::int32_t page) {
  std::int32_t lowest = firstEmptyPage_.load();
  while (page < lowest &&
         !firstEmptyPage_.compare_exchange_weak(lowest, page)) {
  }
}

void DownloadRun::endPage() {
  ++pagesDone;
  if (pageEnded_ != nullptr) {
    SetEvent(pageEnded_);
  }
}

namespace {

// The photos that one page listed, as its photo tasks share them; the page
// ends when the last of them has been handled.
struct PagePhotos {
  explicit PagePhotos(std::vector<PhotoEntry> listed)
      : entries(std::move(listed)),
        left(static_cast<std::int32_t>(entries.size())) {}
  const std::vector<PhotoEntry> entries;
  std::atomic<std::int32_t> left;
};

// Saves one photo, or skips it when the index has it whole.
void handlePhoto(DownloadRun &run, const PhotoEntry &entry) {
  const DownloadPlan &plan = run.plan;
  const std::u16string fileName = toPathComponentW(entry.picName);
  if (run.index.isSaved(fileName, plan.sizeSegment)) {
    ++run.photosSkipped;
  } else {
    const std::string address =
        photoAddress(entry.picHost, plan.sizeSegment, entry.picName);
    FetchResult result;
    const PhotoSaveResult save =
        run.client.fetchPhoto(plan.folder, address, entry, result);
    if (save.saved) {
      run.index.record(fileName, plan.sizeSegment, save.bytes);
      ++run.photosSaved;
    } else if (save.writeError != 0) {
      run.failures.addWriteFailure(address, save.writeError);
    } else {
      run.failures.addFetchFailure(
          address, save.notImage ? 0 : result.last.status,
          save.notImage ? kErrorNotAPhoto : result.last.error);
    }
  }
  ++run.photosDone;
}

void photoTask(DownloadRun &run, PagePhotos &photos, std::size_t j) {
  // A stopped worker (the window is closing) starts no further photo.
  platform::interruptionPoint();
  handlePhoto(run, photos.entries[j]);
  if (--photos.left == 0) {
    run.endPage();
  }
}

} // namespace

void downloadPhotoPage(const std::shared_ptr<DownloadRun> &run,
                       std::int32_t page) {
  const DownloadPlan &plan = run->plan;
  const std::string pageAddress = plan.pageAddress(page);
  std::vector<PhotoEntry> listed;
  {
    JsonDocument reply;
    const PageReply fetched = run->client.fetchPage(RequestKind::albumPage,
                                                    pageAddress, &plan.cookies);
    if (fetched.result.succeeded) {
      reply.parse(fetched.text(), true);
    }
    const int count = reply.getCount(plan.listPath);
    if (!reply.has(plan.listPath)) {
      run->noteFailedPage();
      // The page's photos are unknown: the failure file names the page.
      run->failures.addFetchFailure(pageAddress, fetched.result.last.status,
                                    fetched.result.last.error);
    } else if (count <= 0) {
      run->noteEmptyPage(page);
    }
    for (int j = 0; j < count; ++j) {
      const std::string photo = plan.listPath + ".[" + std::to_string(j) + "]";
      listed.push_back({wideStringAt(reply, photo + ".pic_name"),
                        reply.getString(photo + ".pic_host"),
                        reply.getString(photo + ".caption")});
    }
  } // the reply is released before the photos go out
  if (listed.empty()) {
    run->endPage();
    return;
  }
  const auto photos = std::make_shared<PagePhotos>(std::move(listed));
  for (std::size_t j = 0; j < photos->entries.size(); ++j) {
    if (!postTask(run->pool,
                  [run, photos, j] { photoTask(*run, *photos, j); })) {
      photoTask(*run, *photos, j);
    }
  }
}

void runAlbumDownload(const JobContext &job) {
  AppState &app = job.app;
  MainWindow &window = job.window;
  app.pagesDone.exchange(0);
  app.photosDone.exchange(0);
  app.selectedRow = window.currentRow(kList);
  // The name in its wide form: albums whose names differ only in
  // characters that code page 936 lacks get folders of their own.
  app.albumFolder =
      app.ownerFolder + u"\\" +
      toPathComponentW(window.cellTextW(kList, app.selectedRow, 1));
  CreateDirectoryW(app.albumFolder.c_str(), nullptr);
  // Before any worker writes: a temporary file now is a killed run's.
  removeLeftoverTemporaries(app.albumFolder);
  const auto run = std::make_shared<DownloadRun>(
      makeDownloadPlan(app, app.selectedRow, app.albumFolder), app.pagesDone,
      app.photosDone, job.pacer, app.stallLimitMs, app.downloadPool);
  const std::int32_t pages = run->plan.pageLimit;

  // Pages go out in order while fewer than kPagesAhead are running, as far
  // as the claimed count, the album's end and the failed pages allow. A pool
  // that refuses a task refuses the later ones too.
  std::int32_t accepted = 0;
  std::int32_t next = 1;
  const auto morePages = [&] {
    return next <= pages && next <= run->firstEmptyPage() &&
           run->failedPages() < kPagesAhead;
  };
  const auto postPages = [&] {
    while (morePages() && accepted - run->pagesDone.load() < kPagesAhead) {
      const std::int32_t page = next;
      if (!postTask(app.downloadPool,
                    [run, page] { downloadPhotoPage(run, page); })) {
        next = pages + 1;
        return;
      }
      ++accepted;
      ++next;
    }
  };
  postPages();
  setBusyControls(window, true);

  // Progress every 500 ms; the wait ends early when a page ends, so that
  // the next page goes out at once and the final count shows as soon as the
  // last page is done.
  Pacer &pacer = job.pacer;
  DWORD nextUpdate = pacer.tickCount() + kProgressPauseMs;
  for (;;) {
    postPages();
    if (run->pagesDone.load() == accepted && !morePages()) {
      break;
    }
    const auto left = static_cast<std::int32_t>(nextUpdate - pacer.tickCount());
    if (left > 0) {
      if (run->pageEnded() != nullptr) {
        pacer.wait(run->pageEnded(), static_cast<DWORD>(left));
      } else {
        pacer.sleep(static_cast<DWORD>(std::min(left, 20)));
      }
      continue;
    }
    nextUpdate = pacer.tickCount() + kProgressPauseMs;
    waitMutex(app.statusMutex);
    const std::string throttled = run->client.throttleStatus();
    if (throttled.empty()) {
      showProgress(window, "状态:正在下载,已下载 ", run->photosDone.load());
    } else {
      window.setStatusText(0, throttled);
    }
    window.repaintNow(Control::状态条1);
    releaseMutex(app.statusMutex);
  }
  run->index.flush();
  run->failures.writeTo(app.albumFolder);
  const DownloadTally tally{run->photosSaved.load(), run->photosSkipped.load(),
                            static_cast<int>(run->failures.count())};
  window.setStatusText(0, finalStatusText(tally, run->failures.writeFault()));
  setBusyControls(window, false);
  if (accepted > 0 && window.isChecked(Control::选择框1)) {
    openFolder(app.albumFolder);
  }
}

} // namespace fotoloom
