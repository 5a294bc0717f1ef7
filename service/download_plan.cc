/*
 * Turns a list row into a DownloadPlan that holds its own copies of the owner, session and size.
 * The row decides between album and liked photos; that choice sets where a reply lists its photos,
 * which total pageCount turns into pageLimit, and which address pageAddress builds later.
 */
#include "service/download_plan.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "service/album_addresses.h"

namespace fotoloom {
namespace {

std::string albumPath(std::int32_t row) {
  return "data.album_list.[" + std::to_string(row) + "]";
}

} // namespace

std::int32_t pageCount(std::int64_t total, int pageSize) {
  if (total <= 0 || pageSize <= 0) {
    return 0;
  }
  // 33 photos at 32 a page give 1 + 1 = 2 pages. Adding the remainder test, not pageSize - 1,
  // cannot overflow for a huge total.
  const std::int64_t pages = total / pageSize + (total % pageSize != 0);
  return static_cast<std::int32_t>(
      std::min<std::int64_t>(pages, std::numeric_limits<std::int32_t>::max()));
}

std::string DownloadPlan::pageAddress(std::int32_t page) const {
  return kind == kLikesPage ? likesPageAddress(ownerUid, page)
                            : albumPageAddress(ownerUid, albumId, type, page);
}

DownloadPlan makeDownloadPlan(const AppState &app, std::int32_t row,
                              std::u16string folder) {
  DownloadPlan plan;
  plan.ownerUid = app.ownerUid;
  plan.folder = std::move(folder);
  plan.sizeSegment = app.sizeSegment.text();
  plan.cookies = app.sessionCookies;
  // Rows count from 0: with 3 albums, rows 0 to 2 are albums and row 3 is the liked photos.
  const bool isAlbum = row + 1 <= app.albumListJson.getCount("data.album_list");
  if (isAlbum) {
    const std::string album = albumPath(row);
    plan.kind = kAlbumPage;
    plan.listPath = "data.photo_list";
    plan.albumId = app.albumListJson.getString(album + ".album_id");
    plan.type = app.albumListJson.getString(album + ".type");
    if (plan.type.empty()) {
      plan.type = std::to_string(app.albumListJson.getInteger(album + ".type"));
    }
    plan.pageLimit = pageCount(
        app.albumListJson.getInteger(album + ".count.photos"), kAlbumPageSize);
  } else {
    plan.kind = kLikesPage;
    plan.listPath = "data.photos_list";
    plan.pageLimit =
        pageCount(app.likesJson.getInteger("data.total"), kLikesPageSize);
  }
  return plan;
}

} // namespace fotoloom
