/*
 * Keeps an array of node pointers packed from slot 0, making room at the end or closing gaps by
 * moving the pointers behind the index. Slots come from the arena that the caller passes, and each
 * list records its block's origin so that the block can later be freed. Growth, insertion and
 * adoption allocate before they change the list, so a failed allocation leaves it as it was.
 */
#include "json/node_list.h"

#include <cstring>

namespace fotoloom {
namespace {

bool grow(Arena *arena, NodeList &list) {
  // The first block takes the capacity as it stands, later ones 2n + 1: 8, 17, 35.
  const std::int32_t capacity =
      list.items == nullptr ? list.capacity : list.capacity * 2 + 1;
  BlockOrigin origin;
  auto *items = static_cast<JsonNode **>(allocateBlock(
      arena, sizeof(JsonNode *) * static_cast<std::size_t>(capacity), origin));
  if (items == nullptr)
    return false;
  // Before the first block items is null, which memcpy must not be given even for zero bytes.
  if (list.count > 0)
    std::memcpy(items, list.items,
                sizeof(JsonNode *) * static_cast<std::size_t>(list.count));
  freeBlock(list.items, list.itemsOrigin);
  list.items = items;
  list.itemsOrigin = origin;
  list.capacity = capacity;
  return true;
}

} // namespace

std::int32_t listAppendGrowing(Arena *arena, NodeList &list, JsonNode *node) {
  if (!grow(arena, list))
    return -1;
  list.items[list.count] = node;
  return list.count++;
}

std::int32_t listInsert(Arena *arena, NodeList &list, std::int32_t index,
                        JsonNode *node) {
  if (index < 0 || index > list.count)
    return -1;
  if ((list.items == nullptr || list.count >= list.capacity) &&
      !grow(arena, list))
    return -1;
  // The ranges overlap, hence memmove. Inserting at 1 of 3 moves slots 1 and 2 to 2 and 3;
  // inserting at count moves nothing.
  std::memmove(list.items + index + 1, list.items + index,
               sizeof(JsonNode *) *
                   static_cast<std::size_t>(list.count - index));
  list.items[index] = node;
  ++list.count;
  return index;
}

bool listRemoveAt(NodeList &list, std::int32_t index) {
  if (index < 0 || index >= list.count)
    return false;
  std::memmove(list.items + index, list.items + index + 1,
               sizeof(JsonNode *) *
                   static_cast<std::size_t>(list.count - index - 1));
  list.items[--list.count] = nullptr;
  return true;
}

std::int32_t listFind(const NodeList &list, const JsonNode *node) {
  for (std::int32_t i = 0; i < list.count; ++i)
    if (list.items[i] == node)
      return i;
  return -1;
}

bool listRemoveItem(NodeList &list, const JsonNode *node) {
  // An absent node gives index -1, which listRemoveAt refuses.
  return listRemoveAt(list, listFind(list, node));
}

bool listAdoptItems(Arena *arena, NodeList &list, JsonNode *const *items,
                    std::int32_t count) {
  // Returning here keeps the initial capacity: a capacity of 0 would make the first growth ask for
  // zero slots.
  if (count == 0)
    return true;
  BlockOrigin origin;
  auto *slots = static_cast<JsonNode **>(allocateBlock(
      arena, sizeof(JsonNode *) * static_cast<std::size_t>(count), origin));
  if (slots == nullptr)
    return false;
  std::memcpy(slots, items,
              sizeof(JsonNode *) * static_cast<std::size_t>(count));
  list.items = slots;
  list.itemsOrigin = origin;
  // No spare slots: after adopting 3 items, the next append grows to 7.
  list.capacity = count;
  list.count = count;
  return true;
}

void listFreeSlots(NodeList &list) {
  freeBlock(list.items, list.itemsOrigin);
  list.items = nullptr;
  list.count = 0;
  // The next growth allocates this many slots, since items is null again.
  list.capacity = kListInitialCapacity;
  list.itemsOrigin = BlockOrigin::Heap;
}

} // namespace fotoloom
