#include "service/download_plan.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/codepage.h"
#include "service/album_addresses.h"
#include "service/json_wide_text.h"
#include "service/path_component.h"
#include "service/photo_date.h"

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

std::int64_t countAt(const JsonDocument &document, std::string_view path) {
  const std::string text = document.getString(path);
  if (text.empty()) {
    return document.getInteger(path);
  }
  std::int64_t value = 0;
  const char *const end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && stop == end ? value : 0;
}

int DownloadPlan::pageSize() const {
  return kind == kLikesPage ? kLikesPageSize : kAlbumPageSize;
}

std::string DownloadPlan::pageAddress(std::int32_t page) const {
  return kind == kLikesPage ? likesPageAddress(ownerUid, page)
                            : albumPageAddress(ownerUid, albumId, type, page);
}

std::int64_t DownloadPlan::photosOnPage(std::int32_t page) const {
  const std::int64_t size = pageSize();
  const std::int64_t before = static_cast<std::int64_t>(page - 1) * size;
  if (photoTotal <= before) {
    return 1;
  }
  return std::min(size, photoTotal - before);
}

DownloadPlan makeDownloadPlan(const AnalysedProfile &profile, std::int32_t row,
                              std::u16string folder, std::string sizeSegment,
                              std::string cookies) {
  DownloadPlan plan;
  plan.ownerUid = profile.ownerUid;
  plan.folder = std::move(folder);
  plan.sizeSegment = std::move(sizeSegment);
  plan.cookies = std::move(cookies);
  const JsonDocument &list = profile.albumList;
  const int albums = list.getCount("data.album_list");
  if (row < 0 || row > albums) {
    return plan;
  }
  plan.pageLimit = kMaxPages;
  const bool isAlbum = row < albums;
  if (isAlbum) {
    const std::string album = albumPath(row);
    plan.kind = kAlbumPage;
    plan.listPath = "data.photo_list";
    plan.albumId = list.getString(album + ".album_id");
    plan.type = list.getString(album + ".type");
    if (plan.type.empty()) {
      plan.type = std::to_string(list.getInteger(album + ".type"));
    }
    plan.photoTotal = countAt(list, album + ".count.photos");
    plan.claimedPages = pageCount(plan.photoTotal, kAlbumPageSize);
    plan.albumDate = parseServiceDate(list.getString(album + ".created_at"));
    plan.albumName = wideStringAt(list, album + ".caption");
  } else {
    plan.albumName = kLikedPhotosName;
    plan.kind = kLikesPage;
    plan.listPath = "data.photos_list";
    plan.photoTotal = countAt(profile.likes, "data.total");
    plan.claimedPages = pageCount(plan.photoTotal, kLikesPageSize);
  }
  return plan;
}

std::vector<std::u16string> albumFolderNames(const JsonDocument &albumList) {
  std::vector<JsonDocument> albums;
  albumList.getChildren("data.album_list", albums);
  std::vector<std::u16string> names;
  names.reserve(albums.size() + 1);
  for (const JsonDocument &album : albums) {
    const std::u16string caption = wideStringAt(album, "caption");
    if (caption.find_first_not_of(u". ") != std::u16string::npos) {
      names.push_back(toPathComponentW(caption));
      continue;
    }
    // Nothing of the caption would be left to tell the album by.
    std::string id = album.getString("album_id");
    if (id.empty() && album.has("album_id")) {
      id = std::to_string(album.getInteger("album_id"));
    }
    names.push_back(toPathComponentW(u"相册 " + platform::wideFromUtf8(id)));
  }
  names.push_back(toPathComponentW(kLikedPhotosName));
  return distinctComponentsW(std::move(names));
}

std::u16string albumFolderOf(std::u16string_view ownerFolder,
                             std::u16string_view folderName) {
  return std::u16string(ownerFolder) + u"\\" + std::u16string(folderName);
}

} // namespace fotoloom
