#include "json/json_node.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/number_format.h"
#include "json/node_handles.h"
#include "json/real_text.h"
#include "json/short_copy.h"
#include "json/text_convert.h"

namespace fotoloom {
namespace {

// Text forms of the kinds whose text never changes.
constexpr char kNullText[] = "null";
constexpr char kTrueText[] = "true";
constexpr char kFalseText[] = "false";

JsonNode *allocateNode(Arena *arena, JsonKind kind) {
  BlockOrigin origin;
  void *storage = allocateBlock(arena, sizeof(JsonNode), origin);
  if (storage == nullptr)
    return nullptr;
  auto *node = new (storage) JsonNode();
  node->kind = kind;
  if (origin == BlockOrigin::Arena) {
    node->arena = arena;
    arena->nodeMade();
  }
  return node;
}

// Counts the nodes freed per arena, so that a run of nodes from one arena
// costs one atomic update instead of one each. A node's arena stays alive
// until its count is flushed.
class FreedNodes {
public:
  FreedNodes() = default;
  FreedNodes(const FreedNodes &) = delete;
  FreedNodes &operator=(const FreedNodes &) = delete;
  ~FreedNodes() { flush(); }

  void free(JsonNode *node) {
    Arena *arena = node->arena;
    std::destroy_at(node);
    if (arena == nullptr) {
      freeBlock(node, BlockOrigin::Heap);
      return;
    }
    if (arena != arena_) {
      flush();
      arena_ = arena;
    }
    ++count_;
  }

private:
  void flush() {
    if (count_ != 0)
      arena_->nodesFreed(count_);
    count_ = 0;
  }

  Arena *arena_ = nullptr;
  std::int64_t count_ = 0;
};

// Drops one reference held by a container that is going away; true when it
// was the last. A node without a handle whose count is 1 belongs to the
// container alone (nobody else can add a reference), so no atomic update is
// needed for it.
bool dropLastReference(JsonNode *child) {
  if (child->handle.load(std::memory_order_relaxed) == 0 &&
      child->refs.load(std::memory_order_acquire) == 1)
    return true;
  return child->refs.fetch_sub(1, std::memory_order_acq_rel) == 1;
}

void setStaticText(JsonNode *node, const char *text, std::size_t length) {
  node->text = const_cast<char *>(text);
  node->textLength = static_cast<std::uint32_t>(length);
  node->textOrigin = BlockOrigin::Static;
  node->textNarrow = true;
}

void setBoolText(JsonNode *node) {
  if (node->value.integer != 0)
    setStaticText(node, kTrueText, 4);
  else
    setStaticText(node, kFalseText, 5);
}

inline void copyShortText(char16_t *to, const char16_t *from,
                          std::size_t count) {
  copyShortUnits(reinterpret_cast<unsigned char *>(to),
                 reinterpret_cast<const unsigned char *>(from),
                 count * sizeof(char16_t));
}

// Copies a text that holds no NUL into storage of the arena (or heap), one
// byte per unit when every unit fits one.
void *copyText(Arena *arena, NodeText text, BlockOrigin &origin, bool &narrow) {
  narrow = text.narrow;
  const std::size_t unitBytes = narrow ? 1 : sizeof(char16_t);
  auto *copy = static_cast<unsigned char *>(
      allocateBlock(arena, (text.length + 1) * unitBytes, origin));
  if (copy == nullptr)
    return nullptr;
  if (text.length != 0)
    std::memcpy(copy, text.bytes(), text.length * unitBytes);
  std::memset(copy + text.length * unitBytes, 0, unitBytes);
  return copy;
}

void *copyText(Arena *arena, std::u16string_view text, BlockOrigin &origin,
               bool &narrow) {
  if (!fitsNarrow(text))
    return copyText(arena, NodeText{text.data(), text.size(), false}, origin,
                    narrow);
  narrow = true;
  auto *copy = static_cast<unsigned char *>(
      allocateBlock(arena, text.size() + 1, origin));
  if (copy == nullptr)
    return nullptr;
  for (std::size_t i = 0; i < text.size(); ++i)
    copy[i] = static_cast<unsigned char>(text[i]);
  copy[text.size()] = 0;
  return copy;
}

// Packs a number's token into the node when it fits (see PackedText).
bool packInto(JsonNode *node, const PackedText &packed) {
  freeNodeText(node);
  std::memcpy(&node->text, &packed.low, sizeof packed.low);
  node->textLength = packed.high;
  node->textOrigin = BlockOrigin::Packed;
  node->textNarrow = true;
  return true;
}
bool storePacked(JsonNode *node, NodeText text) {
  PackedText packed;
  const bool fits = text.narrow ? packText(text.bytes(), text.length, packed)
                                : packText(text.units(), text.length, packed);
  return fits && packInto(node, packed);
}
bool storePacked(JsonNode *node, std::u16string_view text) {
  PackedText packed;
  return packText(text.data(), text.size(), packed) && packInto(node, packed);
}

// Gives the node a copy of `text` as its text, freeing the old one.
template <typename Text>
bool storeText(JsonNode *node, Text text, std::size_t length) {
  if ((node->kind == JsonKind::Integer || node->kind == JsonKind::Real) &&
      storePacked(node, text))
    return true;
  BlockOrigin origin;
  bool narrow = false;
  void *copy = copyText(node->arena, text, origin, narrow);
  if (copy == nullptr)
    return false;
  freeNodeText(node);
  node->text = copy;
  node->textLength = static_cast<std::uint32_t>(length);
  node->textOrigin = origin;
  node->textNarrow = narrow;
  return true;
}

bool setAsciiText(JsonNode *node, const char *text, std::size_t length) {
  return setNodeText(node, NodeText{text, length, true});
}

bool setDecimalText(JsonNode *node, std::int64_t value) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return setAsciiText(node, text, static_cast<std::size_t>(result.ptr - text));
}

bool setRealText(JsonNode *node, double value) {
  char text[platform::kRealTextCapacity];
  return setAsciiText(node, text,
                      static_cast<std::size_t>(writeReal(value, text)));
}

// Takes a child out of its dying or emptied container: no parent, no key.
void loosen(JsonNode *child) {
  child->parent = nullptr;
  freeKey(child);
}

// The container stops naming its scan arena; the caller receives the claim
// (null when there is none).
Arena *takeScanArena(JsonNode *node) {
  if (node->kind == JsonKind::Array && node->value.list != nullptr)
    return std::exchange(node->value.list->scanArena, nullptr);
  if (node->kind == JsonKind::Object && node->value.table != nullptr)
    return std::exchange(node->value.table->order.scanArena, nullptr);
  return nullptr;
}

// Whether the children of the container that held the claim on `scan` may
// all go at once with the arena.
bool canGoWholesale(const Arena *scan) {
  return scan != nullptr && scan->canReleaseAll();
}

// Spends the claim taken from a container whose children are gone: with the
// arena itself when they went wholesale.
void letGo(Arena *scan, bool wholesale) {
  if (scan == nullptr)
    return;
  if (wholesale)
    scan->releaseAll();
  else
    scan->dropClaim();
}

JsonNode *const *childSlots(const JsonNode *node) {
  return node->kind == JsonKind::Array ? node->value.list->items
                                       : node->value.table->order.items;
}

// Frees the container storage of the node (not its children), letting go of
// its scan arena if it still names one.
void freeContainer(JsonNode *node) {
  letGo(takeScanArena(node), false);
  if (node->kind == JsonKind::Array && node->value.list != nullptr) {
    NodeList *list = node->value.list;
    listFreeSlots(*list);
    freeBlock(list, list->selfOrigin);
  } else if (node->kind == JsonKind::Object && node->value.table != nullptr) {
    tableDestroy(node->value.table);
  }
  node->value.integer = 0;
}

// Frees nodes whose count reached zero, and each child that loses its last
// reference with them, through a worklist linked by `parent` (a dead node
// has no parent any more).
void destroyTree(JsonNode *first) {
  if (first->parent != nullptr)
    detachNode(first);
  JsonNode *pending = first;
  FreedNodes freed;
  while (pending != nullptr) {
    JsonNode *node = pending;
    pending = std::exchange(node->parent, nullptr);
    forgetHandle(node);
    Arena *scan = takeScanArena(node);
    const bool wholesale = canGoWholesale(scan);
    if (!wholesale && isContainer(node)) {
      const std::int32_t count = childCount(node);
      JsonNode *const *slots = childSlots(node);
      for (std::int32_t i = 0; i < count; ++i) {
        JsonNode *child = slots[i];
        loosen(child);
        if (dropLastReference(child)) {
          child->parent = pending;
          pending = child;
        }
      }
    }
    // The children's keys are in the arena too: nothing to free one by one.
    if (wholesale && node->kind == JsonKind::Object)
      node->value.table->order.count = 0;
    freeContainer(node);
    freeKey(node);
    freeNodeText(node);
    freed.free(node);
    // Nodes pushed above still hold the arena, so it outlives their count.
    letGo(scan, wholesale);
  }
}

// Releases every child of a container after loosening it and leaves the
// container empty (its storage stays for the caller to keep or free): the
// released children may be gone, so no slot may be read afterwards.
void releaseChildren(JsonNode *node) {
  if (!isContainer(node))
    return;
  Arena *scan = takeScanArena(node);
  const bool wholesale = canGoWholesale(scan);
  if (!wholesale) {
    const std::int32_t count = childCount(node);
    JsonNode *const *slots = childSlots(node);
    for (std::int32_t i = 0; i < count; ++i) {
      loosen(slots[i]);
      release(slots[i]);
    }
  }
  // The keys are freed by now (loosened, or in the arena).
  if (node->kind == JsonKind::Array) {
    node->value.list->count = 0;
  } else {
    node->value.table->order.count = 0;
    tableForgetAll(*node->value.table);
  }
  letGo(scan, wholesale);
}

NodeList *listCreate(Arena *arena) {
  BlockOrigin origin;
  void *storage = allocateBlock(arena, sizeof(NodeList), origin);
  if (storage == nullptr)
    return nullptr;
  auto *list = new (storage) NodeList();
  list->selfOrigin = origin;
  return list;
}

// A node of the same kind and value as a scalar or string source, or an
// empty container of the same kind.
JsonNode *copyShallow(const JsonNode *source) {
  switch (source->kind) {
  case JsonKind::Null:
    return newNullNode(nullptr);
  case JsonKind::Bool:
    return newBoolNode(nullptr, source->value.integer != 0);
  case JsonKind::Integer:
    return newIntegerNode(nullptr, source->value.integer);
  case JsonKind::Real:
    return newRealNode(nullptr, source->value.real);
  case JsonKind::String:
  case JsonKind::Raw:
    return newTokenNode(nullptr, source->kind, nodeText(source));
  case JsonKind::Array:
    return newArrayNode(nullptr);
  case JsonKind::Object:
    return newObjectNode(nullptr);
  }
  return nullptr;
}

} // namespace

JsonNode *newTokenNode(Arena *arena, JsonKind kind, std::u16string_view text) {
  JsonNode *node = allocateNode(arena, kind);
  if (node != nullptr && !storeText(node, text, text.size())) {
    release(node);
    return nullptr;
  }
  return node;
}

JsonNode *newTokenNode(Arena *arena, JsonKind kind, NodeText text) {
  JsonNode *node = allocateNode(arena, kind);
  if (node != nullptr && !storeText(node, text, text.length)) {
    release(node);
    return nullptr;
  }
  return node;
}

JsonNode *newPackedNode(Arena *arena, JsonKind kind, const PackedText &packed) {
  JsonNode *node = allocateNode(arena, kind);
  if (node != nullptr)
    packInto(node, packed);
  return node;
}

JsonNode *newObjectNode(Arena *arena) {
  JsonNode *node = allocateNode(arena, JsonKind::Null);
  if (node == nullptr)
    return nullptr;
  MemberTable *table = tableCreate(node->arena);
  if (table == nullptr) {
    release(node);
    return nullptr;
  }
  node->value.table = table;
  node->kind = JsonKind::Object;
  return node;
}

JsonNode *newArrayNode(Arena *arena) {
  JsonNode *node = allocateNode(arena, JsonKind::Null);
  if (node == nullptr)
    return nullptr;
  NodeList *list = listCreate(node->arena);
  if (list == nullptr) {
    release(node);
    return nullptr;
  }
  node->value.list = list;
  node->kind = JsonKind::Array;
  return node;
}

JsonNode *newNullNode(Arena *arena) {
  JsonNode *node = allocateNode(arena, JsonKind::Null);
  if (node != nullptr)
    setStaticText(node, kNullText, 4);
  return node;
}

JsonNode *newBoolNode(Arena *arena, bool value) {
  JsonNode *node = allocateNode(arena, JsonKind::Bool);
  if (node != nullptr) {
    node->value.integer = value ? 1 : 0;
    setBoolText(node);
  }
  return node;
}

JsonNode *newIntegerNode(Arena *arena, std::int64_t value) {
  JsonNode *node = allocateNode(arena, JsonKind::Integer);
  if (node != nullptr && !assignInteger(node, value)) {
    release(node);
    return nullptr;
  }
  return node;
}

JsonNode *newRealNode(Arena *arena, double value) {
  JsonNode *node = allocateNode(arena, JsonKind::Real);
  if (node != nullptr && !assignReal(node, value)) {
    release(node);
    return nullptr;
  }
  return node;
}

JsonNode *newStringNode(Arena *arena, std::u16string_view text) {
  return newTokenNode(arena, JsonKind::String, untilNul(text));
}

JsonNode *newRawNode(Arena *arena, std::u16string_view text) {
  return newTokenNode(arena, JsonKind::Raw, untilNul(text));
}

JsonNode *newIntegerNode(Arena *arena, std::int64_t value,
                         std::u16string_view token) {
  JsonNode *node = newTokenNode(arena, JsonKind::Integer, untilNul(token));
  if (node != nullptr)
    node->value.integer = value;
  return node;
}

JsonNode *newRealNode(Arena *arena, double value, std::u16string_view token) {
  JsonNode *node = newTokenNode(arena, JsonKind::Real, untilNul(token));
  if (node != nullptr)
    node->value.real = value;
  return node;
}

bool addRefIfAlive(JsonNode *node) {
  std::int32_t count = node->refs.load(std::memory_order_relaxed);
  while (count > 0) {
    if (node->refs.compare_exchange_weak(count, count + 1,
                                         std::memory_order_relaxed))
      return true;
  }
  return false;
}

void release(JsonNode *node) {
  if (node == nullptr)
    return;
  if (node->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
    destroyTree(node);
}

void setScanArena(JsonNode *node, Arena *arena) {
  if (node->kind == JsonKind::Array)
    node->value.list->scanArena = arena;
  else if (node->kind == JsonKind::Object)
    node->value.table->order.scanArena = arena;
  else
    arena->dropClaim();
}

bool detachNode(JsonNode *node) {
  if (node == nullptr || node->parent == nullptr)
    return false;
  JsonNode *parent = node->parent;
  if (parent->kind == JsonKind::Array)
    listRemoveItem(*parent->value.list, node);
  else if (parent->kind == JsonKind::Object)
    unlinkMember(*parent->value.table, node);
  loosen(node);
  return true;
}

void dropValue(JsonNode *node) {
  if (node == nullptr)
    return;
  releaseChildren(node);
  if (isContainer(node))
    freeContainer(node);
  freeNodeText(node);
  node->value.integer = 0;
}

void emptyNode(JsonNode *node) {
  if (node == nullptr)
    return;
  releaseChildren(node);
  if (node->kind == JsonKind::Object)
    tableForgetAll(*node->value.table);
  else if (node->kind == JsonKind::Array)
    node->value.list->count = 0;
  else
    node->value.integer = 0;
  freeNodeText(node);
}

bool makeObjectConverting(JsonNode *node) {
  if (node == nullptr)
    return false;
  dropValue(node);
  MemberTable *table = tableCreate(node->arena);
  if (table == nullptr) {
    node->kind = JsonKind::Null;
    return false;
  }
  node->value.table = table;
  node->kind = JsonKind::Object;
  return true;
}

bool makeArrayConverting(JsonNode *node) {
  if (node == nullptr)
    return false;
  dropValue(node);
  NodeList *list = listCreate(node->arena);
  if (list == nullptr) {
    node->kind = JsonKind::Null;
    return false;
  }
  node->value.list = list;
  node->kind = JsonKind::Array;
  return true;
}

bool assignNull(JsonNode *node) {
  dropValue(node);
  node->kind = JsonKind::Null;
  setStaticText(node, kNullText, 4);
  return true;
}

bool assignBool(JsonNode *node, bool value) {
  dropValue(node);
  node->kind = JsonKind::Bool;
  node->value.integer = value ? 1 : 0;
  setBoolText(node);
  return true;
}

bool assignInteger(JsonNode *node, std::int64_t value) {
  dropValue(node);
  node->kind = JsonKind::Integer;
  node->value.integer = value;
  return setDecimalText(node, value);
}

bool assignReal(JsonNode *node, double value) {
  dropValue(node);
  node->kind = JsonKind::Real;
  node->value.real = value;
  return setRealText(node, value);
}

bool assignString(JsonNode *node, std::u16string_view text) {
  dropValue(node);
  node->kind = JsonKind::String;
  return setNodeText(node, text);
}

JsonNode *deepCopy(const JsonNode *source) {
  if (source == nullptr)
    return nullptr;
  JsonNode *copy = copyShallow(source);
  if (copy == nullptr)
    return nullptr;
  // Containers whose children are still to copy: (source, copy).
  std::vector<std::pair<const JsonNode *, JsonNode *>> pending;
  if (isContainer(source))
    pending.emplace_back(source, copy);
  while (!pending.empty()) {
    auto [from, to] = pending.back();
    pending.pop_back();
    const std::int32_t count = childCount(from);
    for (std::int32_t i = 0; i < count; ++i) {
      const JsonNode *child = childAt(from, i);
      JsonNode *childCopy = copyShallow(child);
      bool attached = false;
      if (childCopy != nullptr) {
        if (from->kind == JsonKind::Array) {
          attached = listAppend(to->arena, *to->value.list, childCopy) >= 0;
          if (attached)
            adoptChild(to, childCopy);
        } else {
          attached = putMember(to, keyOf(child), keyHashOf(child), childCopy);
        }
      }
      if (!attached) {
        release(childCopy);
        release(copy);
        return nullptr;
      }
      if (isContainer(child))
        pending.emplace_back(child, childCopy);
    }
  }
  return copy;
}

char16_t *storeKey(Arena *arena, std::u16string_view key, std::uint32_t hash,
                   BlockOrigin &origin, std::size_t prefixBytes) {
  auto *start = static_cast<unsigned char *>(allocateBlock(
      arena,
      prefixBytes + sizeof(KeyHeader) + (key.size() + 1) * sizeof(char16_t),
      origin));
  if (start == nullptr)
    return nullptr;
  unsigned char *block = start + prefixBytes;
  const bool plain = std::none_of(key.begin(), key.end(), [](char16_t unit) {
    return unit == u'\\' || unit == u'/' || unit == u'"' ||
           (unit >= 8 && unit <= 13 && unit != 11);
  });
  new (block) KeyHeader{hash, static_cast<std::uint32_t>(key.size()), plain};
  auto *units = reinterpret_cast<char16_t *>(block + sizeof(KeyHeader));
  copyShortText(units, key.data(), key.size());
  units[key.size()] = 0;
  return units;
}

bool setKey(JsonNode *node, std::u16string_view key, std::uint32_t hash) {
  BlockOrigin origin;
  char16_t *copy = storeKey(node->arena, key, hash, origin);
  if (copy == nullptr)
    return false;
  freeKey(node);
  node->key = copy;
  node->keyOrigin = origin;
  return true;
}

bool adoptKey(JsonNode *child, JsonNode *old) {
  if (old->keyOrigin == BlockOrigin::Arena && old->arena != child->arena) {
    if (!setKey(child, keyOf(old), keyHashOf(old)))
      return false;
    freeKey(old);
    return true;
  }
  freeKey(child);
  child->key = std::exchange(old->key, nullptr);
  child->keyOrigin = old->keyOrigin;
  return true;
}

void freeKey(JsonNode *node) {
  if (node->key == nullptr)
    return;
  if (node->keyOrigin == BlockOrigin::Heap)
    freeBlock(reinterpret_cast<unsigned char *>(node->key) - sizeof(KeyHeader),
              node->keyOrigin);
  node->key = nullptr;
}

bool setNodeText(JsonNode *node, std::u16string_view text) {
  text = untilNul(text);
  return storeText(node, text, text.size());
}

bool setNodeText(JsonNode *node, NodeText text) {
  return storeText(node, text, text.length);
}

void freeNodeText(JsonNode *node) {
  if (node->text == nullptr)
    return;
  freeBlock(node->text, node->textOrigin);
  node->text = nullptr;
  node->textLength = 0;
  node->textNarrow = false;
}

} // namespace fotoloom
