#include "job_api/size_segment.h"

namespace fotoloom {

SizeSegment::SizeSegment() : text_(std::make_shared<const std::string>()) {}

std::shared_ptr<const std::string> SizeSegment::load() const {
  std::lock_guard lock(mutex_);
  return text_;
}

void SizeSegment::store(std::string_view segment) {
  // Built outside the lock; the old text is freed by its last reader.
  auto replacement = std::make_shared<const std::string>(segment);
  std::lock_guard lock(mutex_);
  text_.swap(replacement);
}

} // namespace fotoloom
