// KeyInterner: one stored copy of each distinct member name of a scan.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace fotoloom {

class Arena;

// Member names repeat from object to object (every photo of a listing has
// the same twenty names), so a scan stores each distinct name once in its
// arena and every member of that scan shares it. Equal names get the same
// storage, so two names of one scan are equal exactly when their storage is.
//
// Threads: owned by one scan, on its thread.
class KeyInterner {
public:
  // Kept before each stored name for the scan's own use: the last open
  // container that took a member of that name, and the member's place.
  struct Stamp {
    std::uint64_t container = 0;
    std::uint64_t offset = 0;
  };
  // The stamp of a name that intern gave.
  static Stamp &stampOf(char16_t *key);

  explicit KeyInterner(Arena *arena) : arena_(arena) {}
  KeyInterner(const KeyInterner &) = delete;
  KeyInterner &operator=(const KeyInterner &) = delete;

  // The stored copy of `name` (which holds no NUL), as storeKey keeps it
  // with its keyHash, in the arena; null when memory cannot be had. Unless
  // `readableEnd` is null, the units after `name` up to it may be read (see
  // keyHashInBuffer).
  char16_t *intern(std::u16string_view name, const char16_t *readableEnd);
  // The same, trying `guess` (a name intern gave, or null) first; `guess`
  // becomes the answer. Objects of one array mostly repeat their names in
  // the same order, so the name at the same place of the last such object
  // is a good guess.
  char16_t *intern(std::u16string_view name, const char16_t *readableEnd,
                   char16_t *&guess);

private:
  // `probe` is a quick hash of the units for finding the entry; the key
  // hash is worked out only for a name not seen before.
  struct Entry {
    char16_t *text = nullptr;
    std::uint64_t probe = 0;
    std::uint32_t length = 0;
  };

  void grow();

  Arena *const arena_;
  // Open addressing, a power of two in size, at most half full.
  std::vector<Entry> slots_;
  std::size_t used_ = 0;
};

} // namespace fotoloom
