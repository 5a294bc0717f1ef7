#include "json/member_table.h"

#include <cstring>
#include <new>

#include "json/json_node.h"

namespace fotoloom {
namespace {

std::int32_t bucketOf(std::uint32_t hash, std::int32_t bucketCount) {
  return static_cast<std::int32_t>((hash & 0x7FFFFFFFu) %
                                   static_cast<std::uint32_t>(bucketCount));
}

bool sameKey(const JsonNode *node, std::u16string_view key,
             std::uint32_t hash) {
  return node->keyHash == hash && node->keyLength == key.size() &&
         std::memcmp(node->key, key.data(), key.size() * sizeof(char16_t)) == 0;
}

JsonNode **allocateBuckets(Arena *arena, std::int32_t count,
                           BlockOrigin &origin) {
  const std::size_t bytes =
      sizeof(JsonNode *) * static_cast<std::size_t>(count);
  auto *buckets = static_cast<JsonNode **>(allocateBlock(arena, bytes, origin));
  if (buckets != nullptr)
    std::memset(buckets, 0, bytes);
  return buckets;
}

bool ensureBuckets(MemberTable &table) {
  if (table.buckets != nullptr)
    return true;
  table.buckets =
      allocateBuckets(table.arena, table.bucketCount, table.bucketsOrigin);
  return table.buckets != nullptr;
}

bool grow(MemberTable &table) {
  const std::int32_t bucketCount = table.bucketCount * 2 + 1;
  BlockOrigin origin;
  JsonNode **buckets = allocateBuckets(table.arena, bucketCount, origin);
  if (buckets == nullptr)
    return false;
  for (std::int32_t b = 0; b < table.bucketCount; ++b) {
    for (JsonNode *node = table.buckets[b]; node != nullptr;) {
      JsonNode *next = node->next;
      JsonNode *&head = buckets[bucketOf(node->keyHash, bucketCount)];
      node->next = head;
      head = node;
      node = next;
    }
  }
  freeBlock(table.buckets, table.bucketsOrigin);
  table.buckets = buckets;
  table.bucketsOrigin = origin;
  table.bucketCount = bucketCount;
  table.threshold = static_cast<std::int32_t>(
      static_cast<double>(bucketCount) * static_cast<double>(table.loadFactor));
  return true;
}

// Takes the node out of its chain; false when it is not there.
bool unchain(MemberTable &table, const JsonNode *node) {
  if (table.buckets == nullptr)
    return false;
  JsonNode **link = &table.buckets[bucketOf(node->keyHash, table.bucketCount)];
  for (; *link != nullptr; link = &(*link)->next) {
    if (*link == node) {
      *link = node->next;
      return true;
    }
  }
  return false;
}

void forget(MemberTable &table, JsonNode *node) {
  --table.count;
  listRemoveItem(table.order, node);
  freeKey(node);
  node->next = nullptr;
  node->parent = nullptr;
}

} // namespace

std::uint32_t keyHash(std::u16string_view key) {
  std::uint32_t h = 0;
  for (std::size_t i = key.size(); i-- > 0;) {
    const std::uint32_t unit = key[i];
    h = h * 31 + (unit >> 8);
    h = h * 31 + (unit & 0xFF);
  }
  return h;
}

MemberTable *tableCreate(Arena *arena) {
  BlockOrigin origin;
  void *storage = allocateBlock(arena, sizeof(MemberTable), origin);
  if (storage == nullptr)
    return nullptr;
  auto *table = new (storage) MemberTable();
  table->arena = arena;
  table->order.arena = arena;
  table->selfOrigin = origin;
  return table;
}

void tableForgetAll(MemberTable &table) {
  for (std::int32_t i = 0; i < table.order.count; ++i)
    freeKey(table.order.items[i]);
  table.order.count = 0;
  table.count = 0;
  if (table.buckets != nullptr)
    std::memset(table.buckets, 0,
                sizeof(JsonNode *) *
                    static_cast<std::size_t>(table.bucketCount));
}

void tableDestroy(MemberTable *table) {
  if (table == nullptr)
    return;
  for (std::int32_t i = 0; i < table->order.count; ++i)
    freeKey(table->order.items[i]);
  listFreeSlots(table->order);
  freeBlock(table->buckets, table->bucketsOrigin);
  freeBlock(table, table->selfOrigin);
}

JsonNode *findMember(const MemberTable &table, std::u16string_view key,
                     std::uint32_t hash) {
  if (table.buckets == nullptr)
    return nullptr;
  for (JsonNode *node = table.buckets[bucketOf(hash, table.bucketCount)];
       node != nullptr; node = node->next)
    if (sameKey(node, key, hash))
      return node;
  return nullptr;
}

bool putMember(JsonNode *object, std::u16string_view key, JsonNode *child) {
  key = key.substr(0, key.find(u'\0'));
  return putMember(object, key, keyHash(key), child);
}

bool putMember(JsonNode *object, std::u16string_view key, std::uint32_t hash,
               JsonNode *child) {
  if (object == nullptr || child == nullptr || !makeObject(object))
    return false;
  MemberTable &table = *object->value.table;
  if (!ensureBuckets(table))
    return false;
  JsonNode **link = &table.buckets[bucketOf(hash, table.bucketCount)];
  for (; *link != nullptr; link = &(*link)->next) {
    JsonNode *old = *link;
    if (!sameKey(old, key, hash))
      continue;
    if (old == child)
      return true;
    // The child takes the old member's place in its chain and in the order.
    if (!adoptKey(child, old))
      return false;
    child->next = old->next;
    *link = child;
    table.order.items[listFind(table.order, old)] = child;
    child->parent = object;
    old->next = nullptr;
    old->parent = nullptr;
    release(old);
    return true;
  }
  if (table.count >= table.threshold) {
    if (!grow(table))
      return false;
    link = &table.buckets[bucketOf(hash, table.bucketCount)];
  }
  if (!setKey(child, key, hash))
    return false;
  if (listAppend(table.order, child) < 0) {
    freeKey(child);
    return false;
  }
  child->next = *link;
  *link = child;
  child->parent = object;
  ++table.count;
  return true;
}

JsonNode *eraseMember(MemberTable &table, std::u16string_view key) {
  key = key.substr(0, key.find(u'\0'));
  JsonNode *node = findMember(table, key);
  if (node == nullptr)
    return nullptr;
  unchain(table, node);
  forget(table, node);
  return node;
}

bool unlinkMember(MemberTable &table, JsonNode *node) {
  if (node == nullptr || !unchain(table, node))
    return false;
  forget(table, node);
  return true;
}

} // namespace fotoloom
