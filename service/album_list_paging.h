// Reading the album list page by page: "page=1", "page=2", ... with the same
// count, until a page returns fewer albums than asked or none, or
// "data.total" albums have been read, and never more than a fixed number of
// pages, so that a service that never ends cannot hang the analysis.
//
// Threads: an object belongs to one thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json_document.h"

namespace fotoloom {

// One album of a list reply as its row shows it.
struct ListedAlbum {
  std::u16string caption;  // whole, every character kept
  std::int64_t photos = 0; // "count.photos" as the list claims it
  std::string created;     // "created_at", program text
};

// The albums of a list reply ("data.album_list"), in list order, read in
// one pass over the array: a list of many thousand albums costs each album
// the same.
std::vector<ListedAlbum> listedAlbums(const JsonDocument &list);

inline constexpr int kAlbumListPageSize = 20;
inline constexpr int kMaxAlbumListPages = 500;

class AlbumListPaging {
public:
  explicit AlbumListPaging(int pageSize = kAlbumListPageSize,
                           int maxPages = kMaxAlbumListPages);

  // The page to ask for next (from 1), or 0 when the list is complete.
  int nextPage() const { return done_ ? 0 : pagesRead_ + 1; }
  bool done() const { return done_; }

  // Takes the reply to nextPage(): its albums are "data.album_list" and
  // "data.total" its total when that is a positive number. A reply without
  // a list counts as a page without albums. Answers whether another page is
  // to be read. The albums are added to albums() in reply order.
  bool addPage(const JsonDocument &reply);
  // The same, taking the reply over: the first page's tree becomes albums()
  // instead of a copy of it (a long list in one reply is not held twice).
  bool addPage(JsonDocument &&reply);
  // The same rule for a page of `albums` albums and the total it gave.
  bool addPage(int albums, std::optional<std::int64_t> total);

  // Every album read so far as one reply: a copy of the first page with
  // the later pages' albums appended to its "data.album_list". Empty before
  // the first page.
  const JsonDocument &albums() const { return albums_; }
  int albumsRead() const { return albumsRead_; }
  int pagesRead() const { return pagesRead_; }

private:
  bool addPage(JsonDocument &&reply, bool own);

  const int pageSize_;
  const int maxPages_;
  JsonDocument albums_;
  std::optional<std::int64_t> total_;
  int albumsRead_ = 0;
  int pagesRead_ = 0;
  bool done_ = false;
};

} // namespace fotoloom
