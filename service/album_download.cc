#include "service/album_download.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <string>

#include "app/app_state.h"
#include "app/main_window.h"
#include "http/http_request.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/kernel.h"
#include "platform/shell.h"
#include "service/busy_controls.h"
#include "service/path_component.h"
#include "service/photo_save.h"
#include "service/service_hosts.h"
#include "service/service_request.h"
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
// costs about this many requests past the album's real end.
constexpr std::int32_t kPagesAhead = 10;
constexpr std::int32_t kNoEmptyPage = std::numeric_limits<std::int32_t>::max();

// What the page tasks of the running download found, read by the download
// thread: the lowest page whose reply listed no photo (the album's end; no
// later page is posted), and the pages that failed (no reply or one without
// a photo list; as many as kPagesAhead of them end the posting too).
std::atomic<std::int32_t> firstEmptyPage{kNoEmptyPage};
std::atomic<std::int32_t> failedPages{0};

void noteEmptyPage(std::int32_t page) {
  std::int32_t lowest = firstEmptyPage.load();
  while (page < lowest && !firstEmptyPage.compare_exchange_weak(lowest, page)) {
  }
}

std::string albumPath(std::int32_t row) {
  return "data.album_list.[" + std::to_string(row) + "]";
}

// The page request of a task, and where its reply lists the photos.
struct PageRequest {
  std::string address;
  std::string listPath;
};

PageRequest pageRequest(const AppState &app, std::int32_t kind,
                        std::int32_t page) {
  const std::string host = "https://" + albumHost();
  if (kind == kLikesPage) {
    return {host + "/likes/get_photos?uid=" + app.ownerUid + "&page=" +
                std::to_string(page) + "&count=20&__rnd=1518145168058",
            "data.photos_list"};
  }
  const std::string album = albumPath(app.selectedRow);
  std::string type = app.albumListJson.getString(album + ".type");
  if (type.empty()) {
    type = std::to_string(app.albumListJson.getInteger(album + ".type"));
  }
  return {host + "/photos/get_all?uid=" + app.ownerUid +
              "&album_id=" + app.albumListJson.getString(album + ".album_id") +
              "&count=32&page=" + std::to_string(page) + "&type=" + type +
              "&__rnd=151814825928",
          "data.photo_list"};
}

// Set by every page task when it ends, so that the download thread sees
// the last page end at once rather than at its next progress update.
HANDLE pageEndedEvent() {
  static const HANDLE event = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  return event;
}

void showProgress(MainWindow &window, std::string_view before,
                  std::int32_t photos) {
  window.setStatusText(0, platform::programText(before) +
                              std::to_string(photos) +
                              platform::programText("张"));
}

// Opens the finished album's folder with the desktop's file manager.
void openFolder(const std::string &folder) {
  const std::string path = platform::hostPath(folder);
  if (!path.empty()) {
    ShellExecuteA(nullptr, "open", platform::programText(path).c_str(), "", "",
                  SW_SHOWNORMAL);
  }
}

} // namespace

std::int32_t pageCount(std::int64_t total, int pageSize) {
  if (total <= 0 || pageSize <= 0) {
    return 0;
  }
  const std::int64_t pages = total / pageSize + (total % pageSize != 0);
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(pages, std::numeric_limits<std::int32_t>::max()));
}

void downloadPhotoPage(std::int32_t kind, std::int32_t page) {
  AppState &app = appState();
  const PageRequest request = pageRequest(app, kind, page);
  JsonDocument reply;
  {
    HttpRequest http;
    sendGet(http, request.address, &app.sessionCookies);
    reply.parse(http.responseText(), true);
  }
  const std::string segment = app.sizeSegment.text();
  const int count = reply.getCount(request.listPath);
  if (!reply.has(request.listPath)) {
    ++failedPages;
  } else if (count <= 0) {
    noteEmptyPage(page);
  }
  for (int j = 0; j < count; ++j) {
    // A stopped worker (the window is closing) starts no further photo.
    platform::interruptionPoint();
    const std::string photo = request.listPath + ".[" + std::to_string(j) + "]";
    const PhotoEntry entry{reply.getString(photo + ".pic_name"),
                           reply.getString(photo + ".pic_host"),
                           reply.getString(photo + ".caption")};
    savePhoto(entry.picHost + "/" + segment + "/" + entry.picName, entry);
    ++app.photosDone;
  }
  ++app.pagesDone;
  SetEvent(pageEndedEvent());
}

void runAlbumDownload() {
  MainWindow *window = mainWindow();
  if (window == nullptr) {
    return;
  }
  AppState &app = appState();
  app.pagesDone.exchange(0);
  app.photosDone.exchange(0);
  app.selectedRow = window->currentRow(kList);
  app.albumFolder =
      app.ownerFolder + "\\" +
      toPathComponent(window->cellText(kList, app.selectedRow, 1));
  CreateDirectoryA(app.albumFolder.c_str(), nullptr);

  const int albums = app.albumListJson.getCount("data.album_list");
  const bool isAlbum = app.selectedRow + 1 <= albums;
  const std::int32_t kind = isAlbum ? kAlbumPage : kLikesPage;
  const std::int64_t total =
      isAlbum ? app.albumListJson.getInteger(albumPath(app.selectedRow) +
                                             ".count.photos")
              : app.likesJson.getInteger("data.total");
  const std::int32_t pages =
      pageCount(total, isAlbum ? kAlbumPageSize : kLikesPageSize);

  // Pages go out in order while fewer than kPagesAhead are running, as far
  // as the claimed count, the album's end and the failed pages allow. A pool
  // that refuses a task refuses the later ones too.
  firstEmptyPage.store(kNoEmptyPage);
  failedPages.store(0);
  std::int32_t accepted = 0;
  std::int32_t next = 1;
  const auto morePages = [&] {
    return next <= pages && next <= firstEmptyPage.load() &&
           failedPages.load() < kPagesAhead;
  };
  const auto postPages = [&] {
    while (morePages() && accepted - app.pagesDone.load() < kPagesAhead) {
      if (!postTask(app.downloadPool, downloadPhotoPage, kind, next)) {
        next = pages + 1;
        return;
      }
      ++accepted;
      ++next;
    }
  };
  postPages();
  setBusyControls(*window, true);

  // Progress every 500 ms; the wait ends early when a page ends, so that
  // the next page goes out at once and the final count shows as soon as the
  // last page is done.
  const HANDLE pageEnded = pageEndedEvent();
  DWORD nextUpdate = GetTickCount() + kProgressPauseMs;
  for (;;) {
    postPages();
    if (app.pagesDone.load() == accepted && !morePages()) {
      break;
    }
    const auto left = static_cast<std::int32_t>(nextUpdate - GetTickCount());
    if (left > 0) {
      if (pageEnded != nullptr) {
        WaitForSingleObject(pageEnded, static_cast<DWORD>(left));
      } else {
        Sleep(static_cast<DWORD>(std::min(left, 20)));
      }
      continue;
    }
    nextUpdate = GetTickCount() + kProgressPauseMs;
    waitMutex(app.statusMutex);
    showProgress(*window, "状态:正在下载,已下载 ", app.photosDone.load());
    window->repaintNow(Control::状态条1);
    releaseMutex(app.statusMutex);
  }
  showProgress(*window, "状态:下载完成,已下载 ", app.photosDone.load());
  setBusyControls(*window, false);
  if (accepted > 0 && window->isChecked(Control::选择框1)) {
    openFolder(app.albumFolder);
  }
}

} // namespace fotoloom
