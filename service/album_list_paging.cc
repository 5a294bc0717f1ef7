/*
 * Turns album list replies into rows and decides after each page whether another is to be read.
 * The two reply overloads of addPage meet in the private one, which reads the page's count and
 * total, stores or appends its tree and leaves the stopping rule to the count overload. Once done_
 * is set, further pages are refused and change nothing.
 */
#include "service/album_list_paging.h"

#include "service/json_wide_text.h"
#include "json/json_kind.h"

namespace fotoloom {

std::vector<ListedAlbum> listedAlbums(const JsonDocument &list) {
  std::vector<JsonDocument> albums;
  list.getChildren("data.album_list", albums);
  std::vector<ListedAlbum> listed;
  listed.reserve(albums.size());
  for (const JsonDocument &album : albums) {
    listed.push_back({wideStringAt(album, "caption"),
                      album.getInteger("count.photos"),
                      album.getString("created_at")});
  }
  return listed;
}

// A limit below 1 leaves the object done from the start, so nextPage() answers 0.
AlbumListPaging::AlbumListPaging(int pageSize, int maxPages)
    : pageSize_(pageSize), maxPages_(maxPages), done_(maxPages < 1) {}

bool AlbumListPaging::addPage(int albums, std::optional<std::int64_t> total) {
  if (done_) {
    return false;
  }
  ++pagesRead_;
  albumsRead_ += albums;
  // A page without a positive total keeps the one an earlier page gave.
  if (total && *total > 0) {
    total_ = total;
  }
  // With 20 per page and a total of 40, the second full page ends the list: 40 albums are read,
  // and no empty third page is asked for.
  done_ = albums < pageSize_ || (total_ && albumsRead_ >= *total_) ||
          pagesRead_ >= maxPages_;
  return !done_;
}

bool AlbumListPaging::addPage(const JsonDocument &reply) {
  JsonDocument shared = reply; // shares the root; the first page is copied
  return addPage(std::move(shared), false);
}

bool AlbumListPaging::addPage(JsonDocument &&reply) {
  return addPage(std::move(reply), true);
}

bool AlbumListPaging::addPage(JsonDocument &&reply, bool own) {
  if (done_) {
    return false;
  }
  const bool listed =
      reply.getType("data.album_list") == static_cast<int>(JsonKind::Array);
  // Count and total are read before the first page's tree may be moved out of `reply`.
  const int albums = listed ? reply.getCount("data.album_list") : 0;
  std::optional<std::int64_t> total;
  const int totalKind = reply.getType("data.total");
  if (totalKind == static_cast<int>(JsonKind::Integer) ||
      totalKind == static_cast<int>(JsonKind::Real)) {
    total = reply.getInteger("data.total");
  }
  if (pagesRead_ == 0) {
    // Later pages are appended to albums(), which must not change a tree
    // the caller still holds.
    albums_ = own ? std::move(reply) : reply.cloneNode();
  } else if (albums > 0) {
    albums_.appendElements("data.album_list",
                           reply.getMember("data", "album_list"));
  }
  // Raises pagesRead_, so it must come after the test for the first page above.
  return addPage(albums, total);
}

} // namespace fotoloom
