/*
 * Decides after each page whether the album list goes on, and joins the replies into one document.
 * The overload for a reply extracts the album count and the total, merges the albums and passes
 * the numbers to the other overload, which alone moves the counters and sets done_.
 */
#include "service/album_list_paging.h"

#include "json/json_kind.h"

namespace fotoloom {

AlbumListPaging::AlbumListPaging(int pageSize, int maxPages)
    : pageSize_(pageSize), maxPages_(maxPages), done_(maxPages < 1) {}

bool AlbumListPaging::addPage(int albums, std::optional<std::int64_t> total) {
  if (done_) {
    return false;
  }
  ++pagesRead_;
  albumsRead_ += albums;
  // A missing or non-positive total leaves an earlier page's total in force.
  if (total && *total > 0) {
    total_ = total;
  }
  done_ = albums < pageSize_ || (total_ && albumsRead_ >= *total_) ||
          pagesRead_ >= maxPages_;
  return !done_;
}

bool AlbumListPaging::addPage(const JsonDocument &reply) {
  if (done_) {
    return false;
  }
  const bool listed =
      reply.getType("data.album_list") == static_cast<int>(JsonKind::Array);
  const int albums = listed ? reply.getCount("data.album_list") : 0;
  std::optional<std::int64_t> total;
  const int totalKind = reply.getType("data.total");
  if (totalKind == static_cast<int>(JsonKind::Integer) ||
      totalKind == static_cast<int>(JsonKind::Real)) {
    total = reply.getInteger("data.total");
  }
  if (pagesRead_ == 0) {
    JsonDocument first = reply; // shares the root; the copy is deep
    albums_ = first.cloneNode();
  } else if (albums > 0) {
    albums_.appendElements("data.album_list",
                           reply.getMember("data", "album_list"));
  }
  // Comes last because the merge above tells the first page by pagesRead_ still being 0.
  return addPage(albums, total);
}

} // namespace fotoloom
