#include "json/member_table.h"

#include <cstring>
#include <new>
#include <utility>

#include "json/json_node.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fotoloom {
namespace {

// The reciprocal kept before the buckets.
std::uint64_t reciprocalOf(const MemberTable &table) {
  std::uint64_t reciprocal;
  std::memcpy(&reciprocal, table.buckets - 1, sizeof reciprocal);
  return reciprocal;
}

std::int32_t bucketOf(std::uint32_t hash, const MemberTable &table) {
  return bucketIndex(hash, table.bucketCount, reciprocalOf(table));
}

bool sameKey(const JsonNode *node, std::u16string_view key,
             std::uint32_t hash) {
  // An empty key may come with no storage at all: memcmp must not see it.
  const KeyHeader &header = keyHeader(node->key);
  return header.hash == hash && header.length == key.size() &&
         (key.empty() || std::memcmp(node->key, key.data(),
                                     key.size() * sizeof(char16_t)) == 0);
}

// Small tables have no bucket array: the order list is searched instead.
bool isSmall(const MemberTable &table) { return table.buckets == nullptr; }

std::int32_t findSlot(const MemberTable &table, std::u16string_view key,
                      std::uint32_t hash) {
  for (std::int32_t i = 0; i < table.order.count; ++i)
    if (sameKey(table.order.items[i], key, hash))
      return i;
  return -1;
}

// `count` empty buckets after a slot that holds their reciprocal.
JsonNode **allocateBuckets(Arena *arena, std::int32_t count,
                           BlockOrigin &origin) {
  static_assert(sizeof(JsonNode *) == sizeof(std::uint64_t));
  const std::size_t bytes =
      sizeof(JsonNode *) * static_cast<std::size_t>(count);
  auto *block = static_cast<JsonNode **>(
      allocateBlock(arena, sizeof(JsonNode *) + bytes, origin));
  if (block == nullptr)
    return nullptr;
  const std::uint64_t reciprocal = bucketReciprocal(count);
  std::memcpy(block, &reciprocal, sizeof reciprocal);
  std::memset(block + 1, 0, bytes);
  return block + 1;
}

void freeBuckets(MemberTable &table) {
  if (table.buckets != nullptr)
    freeBlock(table.buckets - 1, table.bucketsOrigin);
  table.buckets = nullptr;
}

// Buckets are open addressing with linear probing: a member sits in the
// first free bucket from its own on. The threshold keeps a quarter of them
// free, so every probe ends.
std::int32_t nextBucket(std::int32_t bucket, std::int32_t bucketCount) {
  return bucket + 1 == bucketCount ? 0 : bucket + 1;
}

void chainAt(JsonNode **buckets, std::int32_t bucketCount,
             std::uint64_t reciprocal, JsonNode *node) {
  std::int32_t b = bucketIndex(keyHashOf(node), bucketCount, reciprocal);
  while (buckets[b] != nullptr)
    b = nextBucket(b, bucketCount);
  buckets[b] = node;
}

// The bucket that holds the member under the key, or the free bucket where
// its probe ends.
JsonNode **probe(const MemberTable &table, std::u16string_view key,
                 std::uint32_t hash) {
  std::int32_t b = bucketOf(hash, table);
  while (table.buckets[b] != nullptr && !sameKey(table.buckets[b], key, hash))
    b = nextBucket(b, table.bucketCount);
  return &table.buckets[b];
}

// Allocates the bucket array at the current bucket count and places every
// member.
bool index(MemberTable &table) {
  BlockOrigin origin;
  JsonNode **buckets = allocateBuckets(table.arena, table.bucketCount, origin);
  if (buckets == nullptr)
    return false;
  const std::uint64_t reciprocal = bucketReciprocal(table.bucketCount);
  for (std::int32_t i = 0; i < table.order.count; ++i)
    chainAt(buckets, table.bucketCount, reciprocal, table.order.items[i]);
  table.buckets = buckets;
  table.bucketsOrigin = origin;
  return true;
}

void setBucketCount(MemberTable &table, std::int32_t bucketCount) {
  table.bucketCount = bucketCount;
  table.threshold = static_cast<std::int32_t>(
      static_cast<double>(bucketCount) * static_cast<double>(table.loadFactor));
}

bool grow(MemberTable &table) {
  const std::int32_t bucketCount = table.bucketCount * 2 + 1;
  if (isSmall(table)) {
    setBucketCount(table, bucketCount);
    return true;
  }
  const std::uint64_t reciprocal = bucketReciprocal(bucketCount);
  BlockOrigin origin;
  JsonNode **buckets = allocateBuckets(table.arena, bucketCount, origin);
  if (buckets == nullptr)
    return false;
  for (std::int32_t b = 0; b < table.bucketCount; ++b)
    if (table.buckets[b] != nullptr)
      chainAt(buckets, bucketCount, reciprocal, table.buckets[b]);
  freeBuckets(table);
  table.buckets = buckets;
  table.bucketsOrigin = origin;
  setBucketCount(table, bucketCount);
  return true;
}

// Takes the node out of the buckets; false when it is not a member.
bool unchain(MemberTable &table, const JsonNode *node) {
  if (isSmall(table))
    return listFind(table.order, node) >= 0;
  const std::int32_t count = table.bucketCount;
  std::int32_t hole = bucketOf(keyHashOf(node), table);
  while (table.buckets[hole] != node) {
    if (table.buckets[hole] == nullptr)
      return false;
    hole = nextBucket(hole, count);
  }
  // Members after the hole whose own bucket does not lie between the hole
  // and them move back into it, so that no probe stops short.
  for (std::int32_t b = nextBucket(hole, count); table.buckets[b] != nullptr;
       b = nextBucket(b, count)) {
    const std::int32_t home = bucketOf(keyHashOf(table.buckets[b]), table);
    const bool reachable =
        hole <= b ? hole < home && home <= b : hole < home || home <= b;
    if (reachable)
      continue;
    table.buckets[hole] = table.buckets[b];
    hole = b;
  }
  table.buckets[hole] = nullptr;
  return true;
}

void forget(MemberTable &table, JsonNode *node) {
  --table.count;
  listRemoveItem(table.order, node);
  freeKey(node);
  node->parent = nullptr;
}

// Puts `child` where `old` was, in its bucket (when there are buckets) and
// in the order.
bool replaceMember(JsonNode *object, MemberTable &table, JsonNode **bucket,
                   std::int32_t slot, JsonNode *old, JsonNode *child) {
  if (old == child)
    return true;
  if (!adoptKey(child, old))
    return false;
  if (bucket != nullptr)
    *bucket = child;
  table.order.items[slot] = child;
  adoptChild(object, child);
  old->parent = nullptr;
  release(old);
  return true;
}

} // namespace

std::uint32_t keyHash(std::u16string_view key) {
  // Per unit from the last: h = h * 31 + high byte, then h * 31 + low byte;
  // two units a step keep the multiply chain short.
  const auto step = [](std::uint32_t unit) {
    return (unit >> 8) * 31 + (unit & 0xFF);
  };
  // Four units a step: the products are independent, only the sum chains.
  constexpr std::uint32_t k1 = 961u, k2 = k1 * k1, k3 = k2 * k1, k4 = k2 * k2;
  std::uint32_t h = 0;
  std::size_t i = key.size();
  for (; i >= 4; i -= 4)
    h = h * k4 + step(key[i - 1]) * k3 + step(key[i - 2]) * k2 +
        step(key[i - 3]) * k1 + step(key[i - 4]);
  for (; i >= 1; --i)
    h = h * k1 + step(key[i - 1]);
  return h;
}

#if defined(__SSE2__)

namespace {

// The sum over eight units k of step(unit k) * 961^k, modulo 2^32, with the
// units from `valid` on counted as zero. The 32-bit powers are split into
// 16-bit halves so that 16-bit multiplies give every product exactly.
std::uint32_t blockHash(const char16_t *units, std::size_t valid) {
  alignas(16) static constexpr std::uint16_t kMasks[16] = {
      0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF,
      0,      0,      0,      0,      0,      0,      0,      0};
  constexpr std::uint32_t p1 = 961u, p2 = p1 * p1, p3 = p2 * p1, p4 = p2 * p2,
                          p5 = p4 * p1, p6 = p4 * p2, p7 = p4 * p3;
  const auto low = [](std::uint32_t p) {
    return static_cast<short>(static_cast<std::uint16_t>(p));
  };
  const auto high = [](std::uint32_t p) {
    return static_cast<short>(static_cast<std::uint16_t>(p >> 16));
  };
  const __m128i powersLow = _mm_setr_epi16(low(1), low(p1), low(p2), low(p3),
                                           low(p4), low(p5), low(p6), low(p7));
  const __m128i powersHigh =
      _mm_setr_epi16(high(1), high(p1), high(p2), high(p3), high(p4), high(p5),
                     high(p6), high(p7));
  __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
  v = _mm_and_si128(v, _mm_loadu_si128(reinterpret_cast<const __m128i *>(
                           kMasks + 8 - valid)));
  // step(unit) = high byte * 31 + low byte, at most 8160.
  const __m128i steps =
      _mm_add_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)),
                    _mm_mullo_epi16(_mm_srli_epi16(v, 8), _mm_set1_epi16(31)));
  const __m128i productLow = _mm_mullo_epi16(steps, powersLow);
  const __m128i productHigh = _mm_add_epi16(_mm_mulhi_epu16(steps, powersLow),
                                            _mm_mullo_epi16(steps, powersHigh));
  __m128i sum = _mm_add_epi32(_mm_unpacklo_epi16(productLow, productHigh),
                              _mm_unpackhi_epi16(productLow, productHigh));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0x4E));
  sum = _mm_add_epi32(sum, _mm_shuffle_epi32(sum, 0xB1));
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(sum));
}

} // namespace

std::uint32_t keyHashInBuffer(std::u16string_view key,
                              const char16_t *readableEnd) {
  const std::size_t size = key.size();
  const std::size_t blocks = (size + 7) / 8;
  if (size == 0 ||
      readableEnd - key.data() < static_cast<std::ptrdiff_t>(blocks * 8))
    return keyHash(key);
  // Block b carries the factor 961^(8b): Horner from the last block.
  constexpr std::uint32_t p8 =
      961u * 961u * 961u * 961u * 961u * 961u * 961u * 961u;
  std::size_t b = blocks - 1;
  std::uint32_t h = blockHash(key.data() + 8 * b, size - 8 * b);
  while (b-- > 0)
    h = h * p8 + blockHash(key.data() + 8 * b, 8);
  return h;
}

#else

std::uint32_t keyHashInBuffer(std::u16string_view key, const char16_t *) {
  return keyHash(key);
}

#endif

MemberTable *tableCreate(Arena *arena) {
  BlockOrigin origin;
  void *storage = allocateBlock(arena, sizeof(MemberTable), origin);
  if (storage == nullptr)
    return nullptr;
  auto *table = new (storage) MemberTable();
  table->arena = arena;
  table->selfOrigin = origin;
  return table;
}

void tableForgetAll(MemberTable &table) {
  for (std::int32_t i = 0; i < table.order.count; ++i)
    freeKey(table.order.items[i]);
  table.order.count = 0;
  table.count = 0;
  if (table.order.scanArena != nullptr)
    std::exchange(table.order.scanArena, nullptr)->dropClaim();
  if (!isSmall(table))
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
  freeBuckets(*table);
  freeBlock(table, table->selfOrigin);
}

JsonNode *findMember(const MemberTable &table, std::u16string_view key,
                     std::uint32_t hash) {
  if (isSmall(table)) {
    const std::int32_t slot = findSlot(table, key, hash);
    return slot >= 0 ? table.order.items[slot] : nullptr;
  }
  return *probe(table, key, hash);
}

bool putMember(JsonNode *object, std::u16string_view key, JsonNode *child) {
  key = key.substr(0, key.find(u'\0'));
  return putMember(object, key, keyHash(key), child);
}

namespace {

// Puts `child` under `key` (hash `hash`); the child's key is set from it
// unless `keyed`, when the child already carries it.
bool put(JsonNode *object, std::u16string_view key, std::uint32_t hash,
         JsonNode *child, bool keyed) {
  if (object == nullptr || child == nullptr || !makeObject(object))
    return false;
  MemberTable &table = *object->value.table;
  if (isSmall(table)) {
    if (const std::int32_t slot = findSlot(table, key, hash); slot >= 0)
      return replaceMember(object, table, nullptr, slot,
                           table.order.items[slot], child);
  } else if (JsonNode **bucket = probe(table, key, hash); *bucket != nullptr) {
    JsonNode *old = *bucket;
    return replaceMember(object, table, bucket, listFind(table.order, old), old,
                         child);
  }
  if (table.count >= table.threshold && !grow(table))
    return false;
  if (isSmall(table) && table.count >= kLinearMembers && !index(table))
    return false;
  if (!keyed && !setKey(child, key, hash))
    return false;
  if (listAppend(table.arena, table.order, child) < 0) {
    if (!keyed)
      freeKey(child);
    return false;
  }
  if (!isSmall(table))
    chainAt(table.buckets, table.bucketCount, reciprocalOf(table), child);
  adoptChild(object, child);
  ++table.count;
  return true;
}

} // namespace

bool putMember(JsonNode *object, std::u16string_view key, std::uint32_t hash,
               JsonNode *child) {
  return put(object, key, hash, child, false);
}

bool putKeyedMember(JsonNode *object, JsonNode *child) {
  return child != nullptr &&
         put(object, keyOf(child), keyHashOf(child), child, true);
}

bool tableAdoptMembers(MemberTable &table, JsonNode *const *members,
                       std::int32_t count) {
  if (count == 0)
    return true;
  BlockOrigin origin;
  auto *items = static_cast<JsonNode **>(allocateBlock(
      table.arena, sizeof(JsonNode *) * static_cast<std::size_t>(count),
      origin));
  if (items == nullptr)
    return false;
  std::memcpy(items, members,
              sizeof(JsonNode *) * static_cast<std::size_t>(count));
  table.order.items = items;
  table.order.itemsOrigin = origin;
  table.order.capacity = count;
  table.order.count = count;
  table.count = count;
  while (count > table.threshold)
    setBucketCount(table, table.bucketCount * 2 + 1);
  // Without its bucket array a table still finds every member, by scan.
  if (count > kLinearMembers)
    index(table);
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
