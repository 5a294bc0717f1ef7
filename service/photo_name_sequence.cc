/*
 * Parks pages in a map sorted by number and names the unbroken run that starts at next_.
 */
#include "service/photo_name_sequence.h"

namespace fotoloom {

std::vector<PhotoNameSequence::Page>
PhotoNameSequence::listed(std::int32_t page, std::vector<PhotoEntry> photos) {
  std::vector<Page> named;
  std::lock_guard lock(mutex_);
  waiting_.emplace(page, std::move(photos));
  // With 2 and 3 waiting, page 1 releases 1, 2 and 3, and next_ becomes 4.
  for (auto first = waiting_.begin();
       first != waiting_.end() && first->first == next_;
       first = waiting_.begin()) {
    for (PhotoEntry &photo : first->second) {
      photo.fileName = namer_.nameFor(photo);
    }
    named.emplace_back(first->first, std::move(first->second));
    waiting_.erase(first);
    ++next_;
  }
  return named;
}

} // namespace fotoloom
