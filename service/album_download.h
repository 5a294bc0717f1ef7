// The download of one album, or of the photos the profile owner liked: one
// page task per page of the service's photo list on downloadPool, the
// progress in the status bar every 500 ms and the total at the end.
//
// Threads: runAlbumDownload on the download thread; downloadPhotoPage on the
// workers of downloadPool, up to ten at once. The tasks read AppState
// fields that the download thread wrote before posting them and that stay
// unchanged while the busy controls are disabled; the counters change only
// atomically.
#pragma once

#include <cstdint>

namespace fotoloom {

// What a page task fetches: a page of an album, or of the liked photos.
enum PageKind : std::int32_t {
  kAlbumPage = 1,
  kLikesPage = 2,
};

// Photos per page of each kind.
inline constexpr int kAlbumPageSize = 32;
inline constexpr int kLikesPageSize = 20;

// The number of pages for `total` photos, `pageSize` a page: rounded up,
// none for a total of 0 or less.
std::int32_t pageCount(std::int64_t total, int pageSize);

// The download thread's body, for the row selected in the album list. The
// photo total of the row bounds the pages; they are posted in order, ten
// ahead of those that have come back, none after a page whose reply lists
// no photo and none once ten pages have failed, so the pages the service
// really returns decide how many are fetched.
void runAlbumDownload();

// The pool task: fetches page `page` (from 1) of `kind` for the selected row
// and saves its photos one after another, raising photosDone after each
// photo (saved or not) and pagesDone at the end. A worker stopped by the
// shut-down unwinds before its next photo, or out of the transfer it is in.
void downloadPhotoPage(std::int32_t kind, std::int32_t page);

} // namespace fotoloom
