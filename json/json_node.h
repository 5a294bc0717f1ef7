// JsonNode: one reference-counted value of a JSON tree, and the operations
// that make, share, empty, convert, copy and free nodes.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "json/arena.h"
#include "json/json_kind.h"
#include "json/member_table.h"
#include "json/node_list.h"
#include "json/node_text.h"

namespace fotoloom {

// Ownership: a container holds one reference to each child; a document holds
// one to its root; parent links, handles and the parser's stack hold none. A
// member's key belongs to the member table (it is stored in the node only
// while the node is a member). Texts and container storage belong to their
// node; storage carved from an arena belongs to a node of that same arena.
// A node holds its arena; a container that names a scan arena holds the
// arena's claim (see Arena).
//
// Threads: reference counts are atomic, so nodes shared between documents may
// be released from any thread; everything else may be read by any number of
// threads at once while no thread changes the tree.
// A packed token keeps 64 of its bits in the text pointer.
static_assert(sizeof(void *) == sizeof(std::uint64_t));

struct JsonNode {
  std::atomic<std::int32_t> refs{1};
  JsonKind kind = JsonKind::Null;
  // Beside the kind, so that they fill what would be padding.
  BlockOrigin keyOrigin = BlockOrigin::Heap;
  BlockOrigin textOrigin = BlockOrigin::Heap;
  // The text holds one byte per unit (see NodeText).
  bool textNarrow = false;
  // 0 until a handle is asked for.
  std::atomic<JsonHandle> handle{0};
  std::uint32_t textLength = 0;
  // The arena the node was carved from, or null for the process heap.
  Arena *arena = nullptr;
  // While the node is a member of an object: the units of its key, stored
  // after a KeyHeader.
  char16_t *key = nullptr;
  union Value {
    double real;
    std::int64_t integer; // also a Bool's 0 or 1
    NodeList *list;
    MemberTable *table;
  } value{};
  JsonNode *parent = nullptr;
  // A String's text, or the text form of the other scalar kinds; both are
  // NUL-terminated, as NodeText says. A packed number token (textOrigin
  // Packed) keeps its low 64 bits here and its high 32 in textLength.
  void *text = nullptr;
};

// What a stored key holds before its units: they are NUL-terminated and
// the header keeps their number, their keyHash and whether none of them is
// ever escaped in JSON text (so that the serializer copies the key whole).
struct KeyHeader {
  std::uint32_t hash;
  std::uint32_t length : 31;
  std::uint32_t plain : 1;
};
inline const KeyHeader &keyHeader(const char16_t *key) {
  return *reinterpret_cast<const KeyHeader *>(
      reinterpret_cast<const unsigned char *>(key) - sizeof(KeyHeader));
}
// Stores `key` (holding no NUL) with its header in `arena` while it is open,
// else in the heap, after `prefixBytes` (a multiple of 8) of the caller's
// own; the units, or null when memory cannot be had.
char16_t *storeKey(Arena *arena, std::u16string_view key, std::uint32_t hash,
                   BlockOrigin &origin, std::size_t prefixBytes = 0);

inline bool isContainer(const JsonNode *node) {
  return node != nullptr &&
         (node->kind == JsonKind::Array || node->kind == JsonKind::Object);
}
inline NodeText nodeText(const JsonNode *node) {
  if (node->textOrigin == BlockOrigin::Packed) {
    PackedText packed;
    std::memcpy(&packed.low, &node->text, sizeof packed.low);
    packed.high = node->textLength;
    return NodeText(packed);
  }
  return {node->text, node->text != nullptr ? node->textLength : 0,
          node->textNarrow};
}
// The text as UTF-16 (a copy).
inline std::u16string textOf(const JsonNode *node) {
  return nodeText(node).wide();
}
inline std::u16string_view keyOf(const JsonNode *node) {
  return node->key != nullptr
             ? std::u16string_view(node->key, keyHeader(node->key).length)
             : std::u16string_view();
}
// The keyHash of the node's key; only for a node that has one.
inline std::uint32_t keyHashOf(const JsonNode *node) {
  return keyHeader(node->key).hash;
}
// Children of a container: members in order, or elements.
inline std::int32_t childCount(const JsonNode *node) {
  if (node == nullptr)
    return 0;
  if (node->kind == JsonKind::Array)
    return node->value.list->count;
  if (node->kind == JsonKind::Object)
    return node->value.table->count;
  return 0;
}
inline JsonNode *childAt(const JsonNode *node, std::int32_t index) {
  if (node == nullptr)
    return nullptr;
  if (node->kind == JsonKind::Array)
    return listAt(*node->value.list, index);
  if (node->kind == JsonKind::Object)
    return memberAt(*node->value.table, index);
  return nullptr;
}

// New nodes with one reference, no parent and no key, carved from `arena`
// while it is open (else from the process heap); null when memory cannot be
// had. Texts are copied up to their first NUL.
JsonNode *newObjectNode(Arena *arena);
JsonNode *newArrayNode(Arena *arena);
JsonNode *newNullNode(Arena *arena);
JsonNode *newBoolNode(Arena *arena, bool value);
JsonNode *newIntegerNode(Arena *arena, std::int64_t value);
JsonNode *newRealNode(Arena *arena, double value);
JsonNode *newStringNode(Arena *arena, std::u16string_view text);
JsonNode *newRawNode(Arena *arena, std::u16string_view text);
// A node of `kind` whose text (a String's text or a text form) is `text`,
// which must hold no NUL; the caller sets the value.
JsonNode *newTokenNode(Arena *arena, JsonKind kind, std::u16string_view text);
JsonNode *newTokenNode(Arena *arena, JsonKind kind, NodeText text);
// A number node (Integer or Real) whose text form is the packed token; the
// caller sets the value.
JsonNode *newPackedNode(Arena *arena, JsonKind kind, const PackedText &packed);
// Numbers whose text form is the token they were read from.
JsonNode *newIntegerNode(Arena *arena, std::int64_t value,
                         std::u16string_view token);
JsonNode *newRealNode(Arena *arena, double value, std::u16string_view token);

inline void addRef(JsonNode *node) {
  if (node->arena != nullptr)
    node->arena->markShared();
  node->refs.fetch_add(1, std::memory_order_relaxed);
}
// Adds a reference unless the count has already reached zero (the node is
// being freed); says whether it did.
bool addRefIfAlive(JsonNode *node);
// Drops one reference; the last frees the node and every child that nothing
// else holds (children still held elsewhere end up detached). Iterative, so
// any depth is fine. Null is ignored.
void release(JsonNode *node);

// Sets the parent link of a child just stored in `parent`'s container,
// noting when the child comes from elsewhere than the parent's arena or the
// container's scan.
inline void adoptChild(JsonNode *parent, JsonNode *child) {
  child->parent = parent;
  if (parent->arena != nullptr && child->arena != parent->arena)
    parent->arena->markMixed();
  if (isContainer(parent)) {
    Arena *&scan = parent->kind == JsonKind::Array
                       ? parent->value.list->scanArena
                       : parent->value.table->order.scanArena;
    if (scan != nullptr && child->arena != scan)
      std::exchange(scan, nullptr)->dropClaim();
  }
}

// Removes the node from its parent container without releasing it: the
// caller receives the container's reference. False when it has no parent.
bool detachNode(JsonNode *node);

// Releases every child (detaching it), frees the text and the container
// storage, and zeroes the value; the kind is left for the caller to set.
// Identity, parent and key stay.
void dropValue(JsonNode *node);
// Removes content but keeps the kind and the container: members and
// elements released, texts and text forms freed, scalars zeroed.
void emptyNode(JsonNode *node);
// Turns the node into an empty object / array unless it is one already.
// False only for a null node or when memory cannot be had.
// (The Converting forms do the conversion whatever the node's kind.)
bool makeObjectConverting(JsonNode *node);
bool makeArrayConverting(JsonNode *node);
inline bool makeObject(JsonNode *node) {
  return (node != nullptr && node->kind == JsonKind::Object) ||
         makeObjectConverting(node);
}
inline bool makeArray(JsonNode *node) {
  return (node != nullptr && node->kind == JsonKind::Array) ||
         makeArrayConverting(node);
}
// An independent copy of the tree below `source` (scalars rebuilt from their
// values), or null when memory cannot be had.
JsonNode *deepCopy(const JsonNode *source);

// The node takes a new kind and value (its old value dropped), with the
// text form that kind has. False when memory for the text cannot be had
// (a string is then left without text).
bool assignNull(JsonNode *node);
bool assignBool(JsonNode *node, bool value);
bool assignInteger(JsonNode *node, std::int64_t value);
bool assignReal(JsonNode *node, double value);
bool assignString(JsonNode *node, std::u16string_view text);

// Records that the children of the container `node`, which names no scan
// arena, are exactly the nodes a scan carved from `arena` (with their
// subtrees), and hands the node the claim that sealing `arena` gave (a node
// that is no container lets go of it at once).
void setScanArena(JsonNode *node, Arena *arena);

// Gives `node` its own copy of `key` (the table's key of the member), which
// must hold no NUL; false when memory cannot be had.
bool setKey(JsonNode *node, std::u16string_view key, std::uint32_t hash);
// Gives `node` a key kept in its own arena, which other nodes of that arena
// may share: `key` must come from storeKey in node->arena.
inline void setSharedKey(JsonNode *node, char16_t *key) {
  node->key = key;
  node->keyOrigin = BlockOrigin::Arena;
}
// Moves `old`'s key and hash to `child` (copying when the storage could not
// outlive `child`); false when memory cannot be had.
bool adoptKey(JsonNode *child, JsonNode *old);
// Frees the node's key, if any.
void freeKey(JsonNode *node);

// Replaces the node's text (a String's text or a text form) by a copy of
// `text` (up to its first NUL); false when memory cannot be had.
bool setNodeText(JsonNode *node, std::u16string_view text);
bool setNodeText(JsonNode *node, NodeText text);
// Frees the node's text.
void freeNodeText(JsonNode *node);

} // namespace fotoloom
