#include "service/album_download.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/file_queries.h"
#include "platform/file_rename.h"
#include "platform/file_system.h"
#include "platform/file_times.h"
#include "platform/folder_lock.h"
#include "platform/kernel.h"
#include "platform/xmp_sidecar.h"
#include "service/album_addresses.h"
#include "service/json_wide_text.h"
#include "service/leftover_files.h"
#include "service/name_nuls.h"
#include "service/path_component.h"
#include "service/photo_date.h"
#include "service/photo_name.h"
#include "service/photo_names.h"
#include "service/photo_save.h"
#include "service/request_log.h"
#include "service/service_hosts.h"
#include "work/worker_pool.h"
#include "json/json_document.h"

namespace fotoloom {
namespace {

constexpr int kProgressPauseMs = 500;
// How often a run that waits for the album folder tries its lock again.
constexpr DWORD kFolderLockPollMs = 200;

// Pages posted beyond those that have come back: one for each worker of the
// pool. The page count that the album list claims is only a hint; the pages
// that really come back decide, so a claim of billions of photos costs about
// this many requests past the album's real end; as many failed pages end the
// posting too. Past the claimed pages (a count missing, unreadable or too
// low) the pages go one at a time, each once the ones before came back
// full, so that a right count costs at most one request past the end.
constexpr std::int32_t kPagesAhead = 10;
constexpr std::int32_t kPagesAheadPastClaim = 1;
constexpr std::int32_t kNoEmptyPage = std::numeric_limits<std::int32_t>::max();
// The album host's "code" for a request without a valid session.
constexpr std::string_view kNotSignedInCode = "100001";

// Makes `folder` and any missing folder above it, as `mkdir -p` does: the
// owner's folder appears only when a download writes into it. True when
// `folder` is then a folder itself: the service can name a photo like the
// next album's folder, and a file or a link there is neither written into
// nor opened.
bool createFolderWithParents(std::u16string_view folder) {
  for (std::size_t at = folder.find_first_of(u"\\/", 1);
       at != std::u16string_view::npos;
       at = folder.find_first_of(u"\\/", at + 1)) {
    CreateDirectoryW(std::u16string(folder.substr(0, at)).c_str(), nullptr);
  }
  CreateDirectoryW(std::u16string(folder).c_str(), nullptr);
  return platform::isFolderItself(folder);
}

} // namespace

DownloadRun::DownloadRun(DownloadPlan plan, const DownloadResources &resources,
                         bool folderUsable)
    : plan(std::move(plan)), pool(resources.pool),
      pagesDone(resources.pagesDone), photosDone(resources.photosDone),
      stop(resources.stop), folderUsable(folderUsable),
      client(resources.pacer, resources.stallLimitMs),
      index(this->plan.folder,
            this->plan.kind == kLikesPage ? "likes" : this->plan.albumId),
      firstEmptyPage_(kNoEmptyPage), pageEnded_(makeAutoResetEvent()) {
  if (resources.logEcho) {
    client.echoLog(resources.logEcho);
  }
}

void DownloadRun::noteEmptyPage(std::int32_t page) {
  std::int32_t lowest = firstEmptyPage_.load();
  while (page < lowest &&
         !firstEmptyPage_.compare_exchange_weak(lowest, page)) {
  }
}

void DownloadRun::noteFailedPage(std::int32_t page, bool signIn) {
  ++failedPageCount_;
  if (signIn) {
    sessionGone_ = true;
  }
  std::lock_guard lock(failedPagesMutex_);
  failedPages_.push_back(page);
}

std::vector<std::int32_t> DownloadRun::failedPages() const {
  std::lock_guard lock(failedPagesMutex_);
  std::vector<std::int32_t> pages = failedPages_;
  std::sort(pages.begin(), pages.end());
  return pages;
}

void DownloadRun::endPage() {
  ++pagesDone;
  if (pageEnded_) {
    SetEvent(pageEnded_.get());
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

// Gives the saved file the photo's date; a file that keeps the time of its
// download is still a whole photo, so a failure here fails nothing.
void datePhotoFile(const std::u16string &path, const PhotoEntry &entry) {
  if (entry.date && platform::modifiedTime(path) != entry.date) {
    platform::setModifiedTime(path, *entry.date);
  }
}

// Writes the photo's XMP sidecar when the plan asks for sidecars; one that
// is there already stays when `onlyMissing`.
void writeSidecar(DownloadRun &run, const std::u16string &path,
                  const PhotoEntry &entry, const std::string &address,
                  bool onlyMissing) {
  const DownloadPlan &plan = run.plan;
  if (!plan.sidecars ||
      (onlyMissing &&
       platform::fileLength(platform::xmpSidecarPath(path)).has_value())) {
    return;
  }
  const platform::PhotoStory story{
      platform::utf8Text(entry.caption), platform::utf8Text(plan.ownerName),
      platform::utf8Text(plan.albumName),
      entry.date ? serviceDateTime(*entry.date) : std::string(), address};
  if (!platform::writeXmpSidecar(path, story)) {
    ++run.sidecarsFailed;
  }
}

// The format that a saved photo's name tells by its extension; none for
// another extension.
ImageFormat formatNamed(std::u16string_view name) {
  for (const ImageFormat format : {ImageFormat::jpeg, ImageFormat::png,
                                   ImageFormat::gif, ImageFormat::webp}) {
    const std::u16string_view extension = imageExtension(format);
    if (name.size() >= extension.size() &&
        std::equal(extension.begin(), extension.end(),
                   name.end() - static_cast<std::ptrdiff_t>(extension.size()),
                   [](char16_t a, char16_t b) {
                     return a == (b >= u'A' && b <= u'Z' ? b - u'A' + u'a' : b);
                   })) {
      return format;
    }
  }
  return ImageFormat::none;
}

// Whether the index has the photo whole under a name of the plan's naming,
// or (then renamed to one) under a name of the other naming.
bool alreadySaved(DownloadRun &run, const PhotoEntry &entry,
                  const std::u16string &photoId) {
  const DownloadPlan &plan = run.plan;
  const std::u16string_view base = entry.fileName.empty()
                                       ? std::u16string_view(entry.picName)
                                       : std::u16string_view(entry.fileName);
  const std::vector<std::u16string> names = photoFileNames(base);
  const std::optional<AlbumIndex::Saved> saved =
      run.index.savedPhoto(photoId, plan.sizeSegment);
  if (!saved) {
    // Records that name no id (an index before the ids) count by name.
    return entry.fileName.empty() &&
           std::ranges::any_of(names, [&](const std::u16string &name) {
             return run.index.isSaved(name, plan.sizeSegment);
           });
  }
  std::u16string name = saved->name;
  if (std::ranges::find(names, name) == names.end()) {
    const std::u16string target = photoFileName(base, formatNamed(name));
    // Another file in the way (or the rename refused) leaves it to a
    // fresh fetch.
    const std::u16string earlier = plan.folder + u"\\" + name;
    if (!platform::renameFileNoReplace(earlier, plan.folder + u"\\" + target)) {
      return false;
    }
    run.index.record(target, saved->photo);
    name = target;
    // The sidecar keeps to its photo's name.
    platform::renameFileNoReplace(
        platform::xmpSidecarPath(earlier),
        platform::xmpSidecarPath(plan.folder + u"\\" + name));
  }
  const std::u16string path = plan.folder + u"\\" + name;
  datePhotoFile(path, entry);
  writeSidecar(run, path, entry,
               photoAddress(entry.picHost, plan.sizeSegment, entry.picName),
               true);
  return true;
}

// Saves one photo, or skips it when the index has it whole.
void handlePhoto(DownloadRun &run, const PhotoEntry &entry) {
  const DownloadPlan &plan = run.plan;
  const std::u16string photoId = idPhotoName(entry);
  if (!run.folderUsable) {
    run.failures.addWriteFailure(
        photoAddress(entry.picHost, plan.sizeSegment, entry.picName),
        ERROR_PATH_NOT_FOUND);
    ++run.photosFailed;
  } else if (alreadySaved(run, entry, photoId)) {
    ++run.photosSkipped;
  } else {
    const std::string address =
        photoAddress(entry.picHost, plan.sizeSegment, entry.picName);
    FetchResult result;
    const PhotoSaveResult save =
        run.client.fetchPhoto(plan.folder, address, entry, result);
    if (save.saved) {
      run.index.record(save.fileName, {plan.sizeSegment,
                                       save.bytes,
                                       photoId,
                                       save.sha256,
                                       address,
                                       entry.date,
                                       {}});
      datePhotoFile(plan.folder + u"\\" + save.fileName, entry);
      writeSidecar(run, plan.folder + u"\\" + save.fileName, entry, address,
                   false);
      ++run.photosSaved;
      run.bytesSaved += save.bytes;
    } else if (save.writeError != 0) {
      run.failures.addWriteFailure(address, save.writeError);
      ++run.photosFailed;
    } else {
      run.failures.addFetchFailure(
          address, save.notImage ? 0 : result.last.status,
          save.notImage ? kErrorNotAPhoto : result.last.error);
      ++run.photosFailed;
    }
  }
  ++run.photosDone;
}

void photoTask(DownloadRun &run, PagePhotos &photos, std::size_t j) {
  // A stopped worker (the window is closing) starts no further photo.
  platform::interruptionPoint();
  // A stopped download leaves the photos not begun to the rerun.
  if (!run.stopRequested()) {
    handlePhoto(run, photos.entries[j]);
  }
  if (--photos.left == 0) {
    run.endPage();
  }
}

} // namespace

namespace {

// Posts one task per photo of a page whose photos are named; a page
// without photos ends at once.
void postPagePhotos(const std::shared_ptr<DownloadRun> &run,
                    std::vector<PhotoEntry> listed) {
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

// Hands the page's photos on as soon as their names are known: at once by
// id, in the album's order by post.
void namePagePhotos(const std::shared_ptr<DownloadRun> &run, std::int32_t page,
                    std::vector<PhotoEntry> listed) {
  if (run->plan.naming != PhotoNaming::post) {
    postPagePhotos(run, std::move(listed));
    return;
  }
  for (auto &[_, photos] : run->names.listed(page, std::move(listed))) {
    postPagePhotos(run, std::move(photos));
  }
}

} // namespace

void downloadPhotoPage(const std::shared_ptr<DownloadRun> &run,
                       std::int32_t page) {
  if (run->stopRequested()) {
    namePagePhotos(run, page, {});
    return;
  }
  const DownloadPlan &plan = run->plan;
  const std::string pageAddress = plan.pageAddress(page);
  std::vector<PhotoEntry> listed;
  {
    JsonDocument reply;
    const PageReply fetched = run->client.fetchPage(RequestKind::albumPage,
                                                    pageAddress, &plan.cookies);
    if (fetched.result.succeeded) {
      std::string text = fetched.text();
      keepNulsInNames(text);
      reply.parse(text, true);
    }
    const int count = reply.getCount(plan.listPath);
    if (!reply.has(plan.listPath)) {
      // The album host refuses a dead session in its own words, or sends
      // it to sign in again.
      run->noteFailedPage(page,
                          loggedAddress(fetched.address).host == loginHost() ||
                              reply.getString("code") == kNotSignedInCode);
      // The page's photos are unknown: the failure file names the page.
      run->failures.addFetchFailure(pageAddress, fetched.result.last.status,
                                    fetched.result.last.error);
    } else if (count < plan.pageSize()) {
      // An empty or short page is the album's last.
      run->noteEmptyPage(page);
    }
    for (int j = 0; j < count; ++j) {
      const std::string photo = plan.listPath + ".[" + std::to_string(j) + "]";
      std::optional<std::int64_t> date = photoDateAt(reply, photo);
      listed.push_back({wideStringAt(reply, photo + ".pic_name"),
                        reply.getString(photo + ".pic_host"),
                        wideStringAt(reply, photo + ".caption"),
                        date ? date : plan.albumDate,
                        {}});
    }
  } // the reply is released before the photos go out
  namePagePhotos(run, page, std::move(listed));
}

DownloadOutcome downloadAlbum(const DownloadPlan &plan,
                              DownloadObserver &observer,
                              const DownloadResources &resources) {
  resources.pagesDone.exchange(0);
  resources.photosDone.exchange(0);
  const bool folderUsable = createFolderWithParents(plan.folder);
  // One writer per album folder: a second run would otherwise take the
  // first one's temporary files for a killed run's, and the two indexes
  // would overwrite each other. (A folder that is none is not touched.)
  using Attempt = platform::FolderLock::Attempt;
  std::optional<platform::FolderLock> lock;
  if (folderUsable) {
    lock.emplace(plan.folder);
  }
  Attempt attempt = lock ? lock->tryLock() : Attempt::unavailable;
  if (attempt == Attempt::busy) {
    DownloadOutcome waited;
    waited.folder = plan.folder;
    waited.folderVerified = true; // only a folder itself is locked
    if (!resources.waitForFolder) {
      waited.folderBusy = true;
      return waited;
    }
    observer.onFolderBusy();
    // A sleep of the pacer, so that closing the window ends the wait too.
    while ((attempt = lock->tryLock()) == Attempt::busy) {
      if (resources.stop != nullptr && resources.stop->load()) {
        waited.stopped = true;
        return waited;
      }
      resources.pacer.sleep(kFolderLockPollMs);
    }
  }
  // Under the lock, before any worker writes, a temporary file is a killed
  // run's. (A folder that cannot be locked cannot be written either: its
  // photos fail as unwritable.)
  if (attempt == Attempt::held) {
    removeLeftoverTemporaries(plan.folder);
  }
  const auto run = std::make_shared<DownloadRun>(plan, resources, folderUsable);
  const std::int32_t claimed = run->plan.claimedPages;

  // Pages go out in order while fewer than kPagesAhead are running (past the
  // claimed pages, kPagesAheadPastClaim), as far as the album's end, the
  // failed pages and the plan's limit allow. A pool that refuses a task
  // refuses the later ones too.
  std::int32_t accepted = 0;
  std::int32_t next = 1;
  bool refused = false;
  const auto morePages = [&] {
    // Past the claimed pages only while every page came back: after a
    // failed one the outcome already says that photos may be missing.
    return !refused && next <= run->plan.pageLimit &&
           next <= run->firstEmptyPage() &&
           run->failedPageCount() < (next <= claimed ? kPagesAhead : 1) &&
           !run->stopRequested();
  };
  const auto postPages = [&] {
    while (morePages() &&
           accepted - run->pagesDone.load() <
               (next <= claimed ? kPagesAhead : kPagesAheadPastClaim)) {
      const std::int32_t page = next;
      if (!postTask(run->pool, [run, page] { downloadPhotoPage(run, page); })) {
        refused = true;
        return;
      }
      ++accepted;
      ++next;
    }
  };
  postPages();
  observer.onPagesPosted();

  // Progress every 500 ms; the wait ends early when a page ends, so that
  // the next page goes out at once and the outcome comes as soon as the
  // last page is done.
  Pacer &pacer = resources.pacer;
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
    observer.onProgress({run->photosDone.load(), run->bytesSaved.load(),
                         run->client.throttledMs()});
  }
  run->index.flush();

  DownloadOutcome outcome;
  outcome.folder = plan.folder;
  outcome.saved = run->photosSaved.load();
  outcome.skipped = run->photosSkipped.load();
  outcome.bytesSaved = run->bytesSaved.load();
  outcome.failures = run->failures.entries();
  outcome.photosFailed = run->photosFailed.load();
  outcome.pagesFailed = run->failedPages();
  for (const std::int32_t page : outcome.pagesFailed) {
    outcome.photosOnFailedPages += plan.photosOnPage(page);
  }
  outcome.writeFault =
      folderUsable ? run->failures.writeFault() : WriteFault::folderNotWritable;
  outcome.sidecarsFailed = run->sidecarsFailed.load();
  outcome.sessionGone = run->sessionGone();
  outcome.pagesPosted = accepted;
  outcome.stopped = run->stopRequested();
  outcome.failureFileUpToDate =
      folderUsable && run->failures.writeTo(plan.folder);
  outcome.folderVerified = folderUsable;
  return outcome;
}

} // namespace fotoloom
