// Post names handed out in the album's order although its pages come back
// in any order: a page's photos are named only once every page before it
// has been, so that a rerun gives every photo the name it had.
//
// Threads: any pool worker; calls are serialized by the sequence's lock.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "service/photo_names.h"
#include "service/photo_save.h"

namespace fotoloom {

class PhotoNameSequence {
public:
  using Page = std::pair<std::int32_t, std::vector<PhotoEntry>>;

  // Takes the photos that page `page` (from 1) listed (none for a page that
  // failed or was not fetched); every page from 1 on comes here once.
  // Returns the pages whose photos are named now, in order, with each
  // photo's fileName set: this page and those after it that were waiting,
  // or none while an earlier page is still to come.
  std::vector<Page> listed(std::int32_t page, std::vector<PhotoEntry> photos);

private:
  std::mutex mutex_;
  // Guarded by mutex_.
  std::int32_t next_ = 1;
  std::map<std::int32_t, std::vector<PhotoEntry>> waiting_;
  PostPhotoNamer namer_;
};

} // namespace fotoloom
