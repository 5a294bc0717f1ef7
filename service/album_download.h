// The download of one album, or of the photos the profile owner liked, as a
// core that any front end drives: page tasks for the pages of the service's
// photo list on a worker pool, photo tasks for the photos they list, the
// album's index and failure file kept up to date, and an outcome that says
// what became of every photo.
//
// Threads: downloadAlbum on the thread that calls it; the page tasks and the
// photo tasks they post on the workers of the pool, up to ten at once. The
// tasks read only their download's plan; the counters change only
// atomically. The observer is called on downloadAlbum's thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel.h"
#include "service/album_index.h"
#include "service/download_plan.h"
#include "service/failure_report.h"
#include "service/photo_name_sequence.h"
#include "service/service_client.h"
#include "work/kernel_handle.h"
#include "work/pacer.h"
#include "work/worker_pool.h"

namespace fotoloom {

// What a download runs on. Everything referred to outlives the download.
struct DownloadResources {
  WorkerPool *pool; // runs the page and photo tasks; null refuses them
  Pacer &pacer;
  DWORD stallLimitMs; // a transfer without a byte for this long is tried again
  // Reset to 0 at the start, raised as pages end and photos are handled.
  std::atomic<std::int32_t> &pagesDone;
  std::atomic<std::int32_t> &photosDone;
  // Set by the front end (the command line on SIGINT) to end the download
  // early: no page and no photo starts after it, the photos under way end
  // whole or not at all, and the index keeps every saved one. Null: never.
  const std::atomic<bool> *stop = nullptr;
  // Whether a run waits while another run holds the album folder's lock;
  // false ends it at once with folderBusy.
  bool waitForFolder = true;
  // Set: each line of the download's request log also goes here
  // (RequestLog::echoTo), from the workers.
  RequestLog::Echo logEcho = {};
};

// How far a download has come.
struct DownloadProgress {
  std::int32_t photosDone = 0; // handled: saved, already there or failed
  std::uint64_t bytesSaved = 0;
  DWORD throttledMs = 0; // how long a throttle still holds requests back
};

// What a download reports as it goes.
class DownloadObserver {
public:
  virtual ~DownloadObserver() = default;
  // The first pages have been posted (none when the pool refused them).
  virtual void onPagesPosted() {}
  // Every 500 ms while the download runs.
  virtual void onProgress(const DownloadProgress & /*progress*/) {}
  // Another run holds the album folder: this one waits for it (once, before
  // anything is posted).
  virtual void onFolderBusy() {}
};

struct DownloadOutcome {
  std::u16string folder;    // the album's folder, a wide program path
  std::int32_t saved = 0;   // fetched and written in this run
  std::int32_t skipped = 0; // already there whole; no request sent
  std::uint64_t bytesSaved = 0;
  // Every photo and page that failed, ordered by address.
  std::vector<FailureReport::Failure> failures;
  std::int32_t photosFailed = 0; // photos among the failures
  // Pages whose list could not be read (from 1), and the photos they would
  // have listed: the row's total tells, else one a page.
  std::vector<std::int32_t> pagesFailed;
  std::int64_t photosOnFailedPages = 0;
  WriteFault writeFault = WriteFault::none;
  bool sessionGone = false; // a page came back from the sign-in
  std::int32_t pagesPosted = 0;
  bool failureFileUpToDate = false; // 下载失败.txt says what failed
  // The album folder is a folder itself, made or found by this run (not a
  // file, not a link to elsewhere): the only folder a front end may open.
  // When not, nothing was written and writeFault says so.
  bool folderVerified = false;
  bool stopped = false; // the stop flag ended it before the album's end
  // Another run held the folder and this one did not wait: nothing done.
  bool folderBusy = false;
  // Photos saved or there whose XMP sidecar could not be written.
  std::int32_t sidecarsFailed = 0;

  // The photos that were not saved: the failed ones and those of the pages
  // whose lists failed.
  std::int64_t photosMissing() const {
    return photosFailed + photosOnFailedPages;
  }
};

// Downloads the album that `plan` names into plan.folder (created when
// missing, with its parents). When that is no folder itself afterwards (a
// file or a link is in the way, or it cannot be made), nothing is written
// or locked there: the pages are still read, every photo they list fails
// as unwritable without a request, and the outcome's writeFault is
// folderNotWritable. The pages are posted in order, ten ahead of those that
// have come back (one at a time past the pages the plan's photo total fills),
// none after a page that listed fewer photos than a full page and none once
// ten pages have failed, so the pages the service really returns decide how
// many are fetched, whatever the total says. The run holds the folder's
// lock (platform/folder_lock.h) from the start to the end, waiting for
// another run of the same album to end first; under it, temporary files of
// an earlier run that was killed are removed. A photo that the album
// index has at the plan's size, with its file still of that length, is
// skipped without a request; each saved one is recorded there. The failed
// photos (and failed pages) are listed in the folder's failure file.
// Photos are saved under the plan's naming; one that the index has under
// another name is renamed in place (and counted as skipped) instead of
// fetched. Each saved file's modification time is the photo's date.
DownloadOutcome downloadAlbum(const DownloadPlan &plan,
                              DownloadObserver &observer,
                              const DownloadResources &resources);

// One download as its page tasks share it: the plan, the counters they
// raise, the client their requests go through, the album's index and
// failures, and what tells the download thread how the pages went. Kept
// alive by the download thread and by every task that may still run.
class DownloadRun {
public:
  // `folderUsable`: plan.folder is a folder itself (platform's
  // isFolderItself), made or found at the start; when not, nothing is
  // written into it and every photo fails as unwritable.
  DownloadRun(DownloadPlan plan, const DownloadResources &resources,
              bool folderUsable = true);
  DownloadRun(const DownloadRun &) = delete;
  DownloadRun &operator=(const DownloadRun &) = delete;

  const DownloadPlan plan;
  WorkerPool *const pool;
  std::atomic<std::int32_t> &pagesDone;
  std::atomic<std::int32_t> &photosDone;
  const std::atomic<bool> *const stop;
  const bool folderUsable;
  ServiceClient client;
  AlbumIndex index; // of plan.folder
  FailureReport failures;
  PhotoNameSequence names; // post naming only
  std::atomic<std::int32_t> photosSaved{0};
  std::atomic<std::int32_t> photosSkipped{0};
  std::atomic<std::int32_t> photosFailed{0};
  std::atomic<std::uint64_t> bytesSaved{0};
  std::atomic<std::int32_t> sidecarsFailed{0};

  // A page whose reply listed no photo, or fewer than a full page, marks
  // the album's end: no page after the lowest such one is posted.
  void noteEmptyPage(std::int32_t page);
  std::int32_t firstEmptyPage() const { return firstEmptyPage_.load(); }
  // A page that failed: no reply, or one without a photo list; `signIn`
  // when the reply was the service's sign-in.
  void noteFailedPage(std::int32_t page, bool signIn);
  std::int32_t failedPageCount() const { return failedPageCount_.load(); }
  std::vector<std::int32_t> failedPages() const;
  bool sessionGone() const { return sessionGone_.load(); }
  // Set whenever a page ends (its last photo handled), so that the
  // download thread sees it at once; null when the event could not be made.
  HANDLE pageEnded() const { return pageEnded_.get(); }
  // Raises pagesDone and sets pageEnded.
  void endPage();
  bool stopRequested() const { return stop != nullptr && stop->load(); }

private:
  std::atomic<std::int32_t> firstEmptyPage_;
  std::atomic<std::int32_t> failedPageCount_{0};
  std::atomic<bool> sessionGone_{false};
  mutable std::mutex failedPagesMutex_;
  std::vector<std::int32_t> failedPages_; // guarded by failedPagesMutex_
  UniqueHandle pageEnded_;
};

// The page task: fetches page `page` (from 1) of the run's plan and posts
// one photo task per photo it lists to the run's pool, so that the pool's
// workers keep ten transfers busy across the whole album whatever its
// pages hold (a photo that cannot be posted is handled on the spot). Each
// photo task raises photosDone when its photo is handled (saved, skipped
// or failed); the last one of the page raises pagesDone. A worker stopped
// by the shut-down unwinds before its next photo, or out of the transfer it
// is in.
void downloadPhotoPage(const std::shared_ptr<DownloadRun> &run,
                       std::int32_t page);

} // namespace fotoloom
