// MemberTable: the members of one object, hashed by name and kept in
// insertion order.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/arena.h"
#include "json/node_list.h"

namespace fotoloom {

struct JsonNode;

// Separate chaining through each member node's `next`, plus the order list
// that enumeration and output follow. Buckets start at 11 and grow to
// 2n + 1 when the entry count reaches the threshold (bucket count x 0.75,
// truncated: 8, 17, 35, ...). Up to kLinearMembers members a lookup is a
// scan of the stored hashes, which costs less than a bucket array's memory
// and upkeep, so the buckets exist only as a count until then.
// The table holds no references itself: they belong to the object node.
//
// Threads: as the node that owns the table.
struct MemberTable {
  static constexpr float loadFactor = 0.75f;

  // The bucket array, or null while the table is small; the slot before
  // the first bucket holds bucketReciprocal(bucketCount), which turns the
  // bucket division into two multiplications (see bucketIndex).
  JsonNode **buckets = nullptr;
  // Where buckets and order slots are taken (while that arena is open).
  Arena *arena = nullptr;
  // The members in order. Its scanArena is the arena of a scan whose
  // nodes are exactly these members and their subtrees, or null, and the
  // object holds that arena's claim while it names it (see Arena).
  NodeList order;
  std::int32_t bucketCount = 11;
  std::int32_t count = 0;
  std::int32_t threshold = 8;
  BlockOrigin bucketsOrigin = BlockOrigin::Heap;
  BlockOrigin selfOrigin = BlockOrigin::Heap;
};

// Tables with up to this many members have no bucket array.
inline constexpr std::int32_t kLinearMembers = 32;

// The hash of a key: over its UTF-16LE bytes from the last to the first,
// h = h * 31 + byte.
std::uint32_t keyHash(std::u16string_view key);

// keyHash of a key whose buffer may be read on up to `readableEnd` (a
// scanner's text): the units past the key up to the next multiple of eight
// are read and ignored, which lets whole blocks be hashed at once.
std::uint32_t keyHashInBuffer(std::u16string_view key,
                              const char16_t *readableEnd);

// The reciprocal a table keeps for `bucketCount`, and the bucket of a hash
// under it: (hash & 0x7FFFFFFF) % bucketCount, exactly, for any hash.
inline std::uint64_t bucketReciprocal(std::int32_t bucketCount) {
  return ~std::uint64_t{0} / static_cast<std::uint32_t>(bucketCount) + 1;
}
inline std::int32_t bucketIndex(std::uint32_t hash, std::int32_t bucketCount,
                                std::uint64_t reciprocal) {
  const std::uint64_t fraction = reciprocal * (hash & 0x7FFFFFFFu);
  return static_cast<std::int32_t>((static_cast<unsigned __int128>(fraction) *
                                    static_cast<std::uint32_t>(bucketCount)) >>
                                   64);
}

// A new empty table with its storage from `arena` (while open) or the heap;
// null when memory cannot be had.
MemberTable *tableCreate(Arena *arena);
// Gives an empty table without slots the `count` members at `members`,
// which already carry their keys and parent, in that order, with the
// bucket count and threshold that adding them one by one gives; false when
// memory cannot be had (the table is then left empty).
bool tableAdoptMembers(MemberTable &table, JsonNode *const *members,
                       std::int32_t count);
// Frees the table, its buckets, its order list and every key still in it;
// releases nothing (the caller lets go of the scan arena's claim first).
void tableDestroy(MemberTable *table);
// Forgets every member (keys freed, buckets cleared, order emptied) keeping
// the bucket count and threshold; releases nothing but the scan arena's
// claim.
void tableForgetAll(MemberTable &table);

// The member under the key, or null.
JsonNode *findMember(const MemberTable &table, std::u16string_view key,
                     std::uint32_t hash);
inline JsonNode *findMember(const MemberTable &table, std::u16string_view key) {
  return findMember(table, key, keyHash(key));
}

// The member at a 0-based insertion-order position, or null.
inline JsonNode *memberAt(const MemberTable &table, std::int32_t position) {
  return listAt(table.order, position);
}

// Puts `child` (whose reference the table takes) under `key` in `object`,
// which becomes an object first if it is not one. A member already under the
// key is replaced in its place in the order and released; a new member goes
// last. The key is cut at its first NUL. False only when `object` is null or
// memory cannot be had (then the caller still owns `child`).
bool putMember(JsonNode *object, std::u16string_view key, JsonNode *child);
bool putMember(JsonNode *object, std::u16string_view key, std::uint32_t hash,
               JsonNode *child);
// As putMember, with the key that `child` already carries (setKey /
// setSharedKey).
bool putKeyedMember(JsonNode *object, JsonNode *child);

// Removes the member under the key and gives it back, unreleased, without
// key or parent (the caller releases it); null when absent.
JsonNode *eraseMember(MemberTable &table, std::u16string_view key);

// Removes the given member node (unreleased, without key or parent); false
// when it is not in the table.
bool unlinkMember(MemberTable &table, JsonNode *node);

} // namespace fotoloom
