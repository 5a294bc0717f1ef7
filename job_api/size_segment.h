// SizeSegment: the photo size part of photo addresses, replaced by the menu
// while page tasks read it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace fotoloom {

// An immutable text swapped as a whole: a reader gets either the old or the
// new segment, and keeps what it got alive for as long as it holds it.
//
// Threads: any thread may call any operation at any time.
class SizeSegment {
public:
  SizeSegment();

  // The current segment (program text); never null, "" until first set.
  std::shared_ptr<const std::string> load() const;
  // A copy of the current segment.
  std::string text() const { return *load(); }
  // Replaces the segment.
  void store(std::string_view segment);

private:
  mutable std::mutex mutex_;
  std::shared_ptr<const std::string> text_; // guarded by mutex_; not null
};

} // namespace fotoloom
