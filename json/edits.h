// Edits of a tree in place. Each takes the node an edit addresses (already
// resolved by the caller) and answers true on success. Values taken from
// another tree are deep copies, so the source never changes.
//
// Threads: the caller must be the only one touching the trees involved.
#pragma once

#include <cstdint>
#include <string_view>

namespace fotoloom {

struct JsonNode;

// The node takes the kind and value (its children are released), keeping
// its identity, parent and key.
bool setStringValue(JsonNode *node, std::u16string_view text);
bool setNullValue(JsonNode *node);
bool setBoolValue(JsonNode *node, bool value);
bool setRealValue(JsonNode *node, double value);
bool setIntegerValue(JsonNode *node, std::int64_t value);

// Removes and releases a member of an object / an element of an array; the
// node is never converted. False when it is of another kind or the member
// or element is missing.
bool removeMemberOf(JsonNode *node, std::u16string_view name);
bool removeElementOf(JsonNode *node, std::int32_t index);

// Puts a copy of `source` under `name` (the node becomes an object).
bool setMemberOf(JsonNode *node, std::u16string_view name,
                 const JsonNode *source);
// Appends a copy of `source` (the node becomes an array).
bool appendTo(JsonNode *node, const JsonNode *source);
// Puts a copy of `source` at the index (the node becomes an array),
// replacing the element there or padding with nulls up to it.
bool setElementOf(JsonNode *node, std::int32_t index, const JsonNode *source);
// Puts copies of every member of the object `source` into the node.
bool mergeMembersInto(JsonNode *node, const JsonNode *source);
// Appends copies of every element of the array `source` to the node.
bool appendElementsTo(JsonNode *node, const JsonNode *source);

// Scans `text` with the classic scanner and merges it into `target`: an
// object into an object member by member (recursively; members missing from
// the target only with `addMissing`), anything else by replacing the target
// in its parent object. False when the scan fails, nothing was merged, or
// the target is neither an object receiving an object nor an object member.
bool mergeText(JsonNode *target, std::u16string_view text, bool decodeUnicode,
               bool addMissing);

// Reorders the members of an object by name with lstrcmpW; false for other
// kinds.
bool sortMembers(JsonNode *node, bool descending);

// Removes the node from its parent container and drops the container's
// reference; the caller's own reference keeps it.
void detachFromParent(JsonNode *node);

} // namespace fotoloom
