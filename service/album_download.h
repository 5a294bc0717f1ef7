// The download of one album, or of the photos the profile owner liked: page
// tasks for the pages of the service's photo list on downloadPool, the
// progress in the status bar every 500 ms and the total at the end.
//
// Threads: runAlbumDownload on the download thread; the page tasks and the
// photo tasks they post on the workers of downloadPool, up to ten at once.
// The tasks read only their download's plan; the counters change only
// atomically.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/job_context.h"
#include "platform/kernel.h"
#include "service/album_index.h"
#include "service/download_plan.h"
#include "service/failure_report.h"
#include "service/service_client.h"
#include "work/worker_pool.h"

namespace fotoloom {

// One download as its page tasks share it: the plan, the counters they
// raise, the client their requests go through, the album's index and
// failures, and what tells the download thread how the pages went. Kept
// alive by the download thread and by every task that may still run.
class DownloadRun {
public:
  // `pool` runs the photo tasks that the page tasks post.
  DownloadRun(DownloadPlan plan, std::atomic<std::int32_t> &pagesDone,
              std::atomic<std::int32_t> &photosDone, Pacer &pacer,
              DWORD stallLimitMs, WorkerPool *pool);
  ~DownloadRun();
  DownloadRun(const DownloadRun &) = delete;
  DownloadRun &operator=(const DownloadRun &) = delete;

  const DownloadPlan plan;
  WorkerPool *const pool;
  std::atomic<std::int32_t> &pagesDone;
  std::atomic<std::int32_t> &photosDone;
  ServiceClient client;
  AlbumIndex index; // of plan.folder
  FailureReport failures;
  std::atomic<std::int32_t> photosSaved{0};
  std::atomic<std::int32_t> photosSkipped{0};

  // A page whose reply listed no photo marks the album's end: no page
  // after the lowest such one is posted.
  void noteEmptyPage(std::int32_t page);
  std::int32_t firstEmptyPage() const { return firstEmptyPage_.load(); }
  // A page that failed: no reply, or one without a photo list.
  void noteFailedPage() { ++failedPages_; }
  std::int32_t failedPages() const { return failedPages_.load(); }
  // Set whenever a page ends (its last photo handled), so that the
  // download thread sees it at once; null when the event could not be made.
  HANDLE pageEnded() const { return pageEnded_; }
  // Raises pagesDone and sets pageEnded.
  void endPage();

private:
  std::atomic<std::int32_t> firstEmptyPage_;
  std::atomic<std::int32_t> failedPages_{0};
  HANDLE pageEnded_;
};

// The download thread's body, for the row selected in the album list. The
// photo total of the row bounds the pages; they are posted in order, ten
// ahead of those that have come back, none after a page that listed no
// photo and none once ten pages have failed, so the pages the service
// really returns decide how many are fetched. Temporary files of an earlier
// run that was killed are removed first. While the service throttles, the
// status bar counts the wait down; the final text tells how many photos
// were saved, already there and failed, and the failed ones (and failed
// pages) are listed in the album folder's failure file.
void runAlbumDownload(const JobContext &job);

// The page task: fetches page `page` (from 1) of the run's plan and posts
// one photo task per photo it lists to the run's pool, so that the pool's
// workers keep ten transfers busy across the whole album whatever its
// pages hold (a photo that cannot be posted is handled on the spot). Each
// photo task raises photosDone when its photo is handled (saved, skipped
// or failed); the last one of the page raises pagesDone. A photo that the
// album index has at the plan's size, with its file still of that length,
// is skipped without a request; each saved one is recorded there. A worker
// stopped by the shut-down unwinds before its next photo, or out of the
// transfer it is in.
void downloadPhotoPage(const std::shared_ptr<DownloadRun> &run,
                       std::int32_t page);

} // namespace fotoloom
