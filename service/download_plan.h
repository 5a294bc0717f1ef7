// DownloadPlan: what one download fetches, fixed by the download thread
// before it posts the first page task, so that the page tasks read nothing
// that could change under them.
//
// Threads: built on the download thread; immutable afterwards, read by any
// number of pool workers at once.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/photo_names.h"
#include "json/json_document.h"

namespace fotoloom {

// What a page task fetches: a page of an album, or of the liked photos.
enum PageKind : std::int32_t {
  kAlbumPage = 1,
  kLikesPage = 2,
};

// The most pages a plan posts: every page number a page task can take.
inline constexpr std::int32_t kMaxPages =
    std::numeric_limits<std::int32_t>::max() - 1;

// Photos per page of each kind.
inline constexpr int kAlbumPageSize = 32;
inline constexpr int kLikesPageSize = 20;

// The number of pages for `total` photos, `pageSize` a page: rounded up,
// none for a total of 0 or less.
std::int32_t pageCount(std::int64_t total, int pageSize);

struct DownloadPlan {
  PageKind kind = kAlbumPage;
  // The photos the row claims (a number, or a text of one), and the pages
  // that this total fills. Only a hint: the pages that come back decide
  // where the album ends, before or after these.
  std::int64_t photoTotal = 0;
  std::int32_t claimedPages = 0;
  // The pages there may be at most: none for a row that names nothing.
  std::int32_t pageLimit = 0;
  std::string ownerUid;
  std::string albumId;   // albums only
  std::string type;      // albums only, in decimal when the list gave a number
  std::string listPath;  // where a page reply lists its photos
  std::u16string folder; // the album's folder, a wide program path
  std::string sizeSegment; // the size part of every photo address
  std::string cookies;     // the session, for the album host alone
  // How the photos' files are named; the index finds a photo's file under
  // any naming, and a rerun renames it in place.
  PhotoNaming naming = PhotoNaming::id;
  // The album's creation date (Unix seconds), the date of its photos that
  // give none of their own.
  std::optional<std::int64_t> albumDate;
  // Whether each photo gets an XMP sidecar (platform/xmp_sidecar.h), which
  // names the album (its caption, or 我赞过的) and the owner.
  bool sidecars = false;
  std::u16string albumName;
  std::u16string ownerName; // set by the front end

  // The photos of a full page; a page that lists fewer is the last.
  int pageSize() const;
  // The address of page `page` (from 1).
  std::string pageAddress(std::int32_t page) const;
  // The photos that page `page` lists when the album holds photoTotal;
  // 1 when the total is unknown.
  std::int64_t photosOnPage(std::int32_t page) const;
};

// The number at `path`, also when the service sent it as a decimal text
// ("3"); 0 when missing or no number.
std::int64_t countAt(const JsonDocument &document, std::string_view path);

// What an analysis found, as a plan reads it.
struct AnalysedProfile {
  const std::string &ownerUid;
  const JsonDocument &albumList; // "data.album_list"
  const JsonDocument &likes;     // the first page of the liked photos
};

// The plan for list row `row` (albums first, then the liked photos) saved
// into `folder` at `sizeSegment`, with the session `cookies`.
DownloadPlan makeDownloadPlan(const AnalysedProfile &profile, std::int32_t row,
                              std::u16string folder, std::string sizeSegment,
                              std::string cookies);

// The name of the list's last row, the photos the owner liked.
inline constexpr std::u16string_view kLikedPhotosName = u"我赞过的";

// The folder name of every row of an analysis's list, in its order: the
// albums of `albumList` ("data.album_list"), then the liked photos. Each is
// the row's name made safe as one path component, or, for a caption that is
// empty or dots and spaces only, "相册 <album id>"; names that come out
// equal are made distinct in list order (" (2)", " (3)"), so the same list
// always gives every row the same folder of its own.
std::vector<std::u16string> albumFolderNames(const JsonDocument &albumList);

// The folder `folderName` (from albumFolderNames) in the owner's folder.
std::u16string albumFolderOf(std::u16string_view ownerFolder,
                             std::u16string_view folderName);

} // namespace fotoloom
