// NodeList: the growable slot array behind arrays and member order.
#pragma once

#include <cstdint>

#include "json/arena.h"

namespace fotoloom {

struct JsonNode;

// Slots of node pointers. The list holds no references: the references of an
// array's elements belong to the array node. Capacity starts at 8 and grows
// to 2n + 1; the slot array is allocated on first use, from the arena that
// the owner passes (its own: storage is carved from it while it is open).
//
// Threads: as the node that owns the list.
struct NodeList {
  JsonNode **items = nullptr;
  std::int32_t count = 0;
  std::int32_t capacity = 8;
  BlockOrigin itemsOrigin = BlockOrigin::Heap;
  // Where the list itself came from, when it is allocated on its own.
  BlockOrigin selfOrigin = BlockOrigin::Heap;
  // The arena of a scan whose nodes are exactly the container's children
  // and their subtrees, or null: an array's elements, or as the order of a
  // MemberTable its members. The container holds the arena's claim while
  // it names it (see Arena).
  Arena *scanArena = nullptr;
};

inline constexpr std::int32_t kListInitialCapacity = 8;

// `arena` is the owner's (see above). The new index, or -1 when memory
// cannot be had.
std::int32_t listAppendGrowing(Arena *arena, NodeList &list, JsonNode *node);
inline std::int32_t listAppend(Arena *arena, NodeList &list, JsonNode *node) {
  if (list.items == nullptr || list.count >= list.capacity)
    return listAppendGrowing(arena, list, node);
  list.items[list.count] = node;
  return list.count++;
}
// Inserts at 0..count; the index, or -1 outside that range.
std::int32_t listInsert(Arena *arena, NodeList &list, std::int32_t index,
                        JsonNode *node);
// The node at the index, or null outside 0..count-1.
inline JsonNode *listAt(const NodeList &list, std::int32_t index) {
  return index >= 0 && index < list.count ? list.items[index] : nullptr;
}
// Removes the slot at the index; false outside 0..count-1.
bool listRemoveAt(NodeList &list, std::int32_t index);
// Removes the first slot that holds the node; false when absent.
bool listRemoveItem(NodeList &list, const JsonNode *node);
// The first index that holds the node, or -1.
std::int32_t listFind(const NodeList &list, const JsonNode *node);
// Gives an empty list without slots exactly `count` slots holding the nodes
// at `items`; false when memory cannot be had (the list is left empty).
bool listAdoptItems(Arena *arena, NodeList &list, JsonNode *const *items,
                    std::int32_t count);
// Frees the slot array; releases nothing.
void listFreeSlots(NodeList &list);

} // namespace fotoloom
