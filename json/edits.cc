/*
 * Changes JSON trees in place and settles who owns each node along the way. A value taken from
 * another tree is deep-copied, and the copy is then either attached, which passes its reference to
 * the container, or released on the spot. A failed edit answers false, but steps already done are
 * not undone. Merging text scans it into a scratch tree first, then walks that tree and the target
 * together.
 */
#include "json/edits.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "platform/wide_text.h"
#include "json/json_node.h"
#include "json/scanner.h"

namespace fotoloom {
namespace {

// The list takes the child before it is adopted, so a failed append leaves it the caller's to
// release.
bool appendChild(JsonNode *array, JsonNode *child) {
  if (listAppend(array->arena, *array->value.list, child) < 0)
    return false;
  adoptChild(array, child);
  return true;
}

// Either attached or released.
bool appendOrRelease(JsonNode *array, JsonNode *child) {
  if (child != nullptr && appendChild(array, child))
    return true;
  release(child);
  return false;
}

// Uses up the child either way: afterwards the object owns it or it has been released, so the
// caller must not release it again. A null child, from a failed copy, leaves the object untouched.
bool putOrRelease(JsonNode *object, std::u16string_view name, JsonNode *child) {
  if (child != nullptr && putMember(object, name, child))
    return true;
  release(child);
  return false;
}

// Puts a copy of `source` in place of `target` in target's parent object;
// false when the target is not a member of an object.
bool replaceInParent(JsonNode *target, const JsonNode *source) {
  JsonNode *parent = target->parent;
  if (parent == nullptr || target->key == nullptr ||
      parent->kind != JsonKind::Object)
    return false;
  // Copied out because putting the new member replaces the target, and the target's own key need
  // not outlive that.
  const std::u16string name(keyOf(target));
  return putOrRelease(parent, name, deepCopy(source));
}

// The object-into-object merge, with an explicit stack so that any depth is
// fine. Each frame answers the result of its last member merged or added.
bool mergeObjects(JsonNode *target, const JsonNode *source, bool addMissing) {
  struct Frame {
    JsonNode *target;
    const JsonNode *source;
    std::int32_t next;
    // Starts false, so an object without members counts as nothing merged.
    bool result;
  };
  std::vector<Frame> frames{{target, source, 0, false}};
  bool finished = false;
  while (true) {
    Frame &frame = frames.back();
    const MemberTable &members = *frame.source->value.table;
    // A frame that is done or has failed hands its result to its parent, and false stops the
    // parent too, so the whole merge unwinds. Merging {"a":1,"b":{}} into {"a":0,"b":{"x":1}}
    // replaces a, then the empty frame for b ends false: the answer is false although a stays 1.
    if (finished || frame.next >= members.count) {
      const bool result = finished ? false : frame.result;
      frames.pop_back();
      if (frames.empty())
        return result;
      frames.back().result = result;
      finished = !result;
      continue;
    }
    const JsonNode *member = memberAt(members, frame.next++);
    const std::u16string_view name = keyOf(member);
    JsonNode *existing = findMember(*frame.target->value.table, name);
    bool result;
    if (existing != nullptr) {
      if (existing->kind == JsonKind::Object &&
          member->kind == JsonKind::Object) {
        JsonNode *into = existing;
        // The push may move the frames, which leaves the reference to the current one dangling, so
        // the loop starts over and fetches it again. Its next index has already moved on, so the
        // parent resumes after this member.
        frames.push_back({into, member, 0, false});
        continue;
      }
      result = replaceInParent(existing, member);
    } else if (addMissing) {
      result = putOrRelease(frame.target, name, deepCopy(member));
    } else {
      // A skipped member leaves the frame's result alone: {"a":1,"b":2} into {"a":0} still answers
      // true, from a.
      continue;
    }
    frame.result = result;
    finished = !result;
  }
}

} // namespace

bool setStringValue(JsonNode *node, std::u16string_view text) {
  return node != nullptr && assignString(node, text);
}

bool setNullValue(JsonNode *node) {
  return node != nullptr && assignNull(node);
}

bool setBoolValue(JsonNode *node, bool value) {
  return node != nullptr && assignBool(node, value);
}

bool setRealValue(JsonNode *node, double value) {
  return node != nullptr && assignReal(node, value);
}

bool setIntegerValue(JsonNode *node, std::int64_t value) {
  return node != nullptr && assignInteger(node, value);
}

bool removeMemberOf(JsonNode *node, std::u16string_view name) {
  if (node == nullptr || node->kind != JsonKind::Object)
    return false;
  JsonNode *removed = eraseMember(*node->value.table, name);
  if (removed == nullptr)
    return false;
  release(removed);
  return true;
}

bool removeElementOf(JsonNode *node, std::int32_t index) {
  if (node == nullptr || node->kind != JsonKind::Array)
    return false;
  NodeList &list = *node->value.list;
  JsonNode *removed = listAt(list, index);
  if (removed == nullptr)
    return false;
  listRemoveAt(list, index);
  // A handle elsewhere may keep the element alive past the release, so it must not go on naming
  // its former parent.
  removed->parent = nullptr;
  release(removed);
  return true;
}

bool setMemberOf(JsonNode *node, std::u16string_view name,
                 const JsonNode *source) {
  if (node == nullptr || source == nullptr)
    return false;
  return putOrRelease(node, name, deepCopy(source));
}

bool appendTo(JsonNode *node, const JsonNode *source) {
  if (node == nullptr || source == nullptr)
    return false;
  // Copied before makeArray, which may drop the node's children, because the source can be the
  // node itself or lie beneath it.
  JsonNode *copy = deepCopy(source);
  if (copy == nullptr || !makeArray(node)) {
    release(copy);
    return false;
  }
  return appendOrRelease(node, copy);
}

bool setElementOf(JsonNode *node, std::int32_t index, const JsonNode *source) {
  if (node == nullptr || source == nullptr)
    return false;
  JsonNode *copy = deepCopy(source);
  if (copy == nullptr || !makeArray(node) || index < 0) {
    release(copy);
    return false;
  }
  NodeList &list = *node->value.list;
  if (index < list.count) {
    // The copy takes over the slot, so the count and the other elements stay as they are. The old
    // element loses its parent before the list's reference to it is dropped.
    JsonNode *old = list.items[index];
    list.items[index] = copy;
    adoptChild(node, copy);
    old->parent = nullptr;
    release(old);
    return true;
  }
  // For [1,2] and index 5, nulls go in at 2, 3 and 4, and the copy then lands at 5.
  while (list.count < index) {
    if (!appendOrRelease(node, newNullNode(nullptr))) {
      release(copy);
      return false;
    }
  }
  return appendOrRelease(node, copy);
}

bool mergeMembersInto(JsonNode *node, const JsonNode *source) {
  // makeObject comes last in the chain, so a source of the wrong kind is refused before the node
  // is converted.
  if (node == nullptr || source == nullptr ||
      source->kind != JsonKind::Object || !makeObject(node))
    return false;
  // Copies first: the source may be the node itself.
  std::vector<std::pair<std::u16string, JsonNode *>> copies;
  const std::int32_t count = childCount(source);
  copies.reserve(static_cast<std::size_t>(count));
  bool ok = true;
  for (std::int32_t i = 0; i < count && ok; ++i) {
    const JsonNode *member = childAt(source, i);
    JsonNode *copy = deepCopy(member);
    ok = copy != nullptr;
    if (ok)
      copies.emplace_back(std::u16string(keyOf(member)), copy);
  }
  // After a failed put the remaining copies are only released, while members put earlier stay. If
  // copying failed, ok is already false here and nothing is put. An empty source answers true.
  for (auto &[name, copy] : copies) {
    if (ok)
      ok = putOrRelease(node, name, copy);
    else
      release(copy);
  }
  return ok;
}

bool appendElementsTo(JsonNode *node, const JsonNode *source) {
  if (node == nullptr || source == nullptr || source->kind != JsonKind::Array ||
      !makeArray(node))
    return false;
  // Copies first: the source may be the node itself.
  std::vector<JsonNode *> copies;
  const std::int32_t count = childCount(source);
  copies.reserve(static_cast<std::size_t>(count));
  bool ok = true;
  for (std::int32_t i = 0; i < count && ok; ++i) {
    JsonNode *copy = deepCopy(childAt(source, i));
    ok = copy != nullptr;
    if (ok)
      copies.push_back(copy);
  }
  // Each copy is used up once, attached or released, even after a failure.
  for (JsonNode *copy : copies) {
    if (ok)
      ok = appendOrRelease(node, copy);
    else
      release(copy);
  }
  return ok;
}

bool mergeText(JsonNode *target, std::u16string_view text, bool decodeUnicode,
               bool addMissing) {
  if (target == nullptr)
    return false;
  JsonNode *source = newObjectNode(nullptr);
  if (source == nullptr)
    return false;
  bool result = false;
  if (scanInto(source, text, decodeUnicode, ScanVariant::classic) == kScanOk) {
    // The scan can turn the scratch object into another kind, as the text [1,2] does, so the kind
    // is tested only now.
    if (target->kind == JsonKind::Object && source->kind == JsonKind::Object)
      result = mergeObjects(target, source, addMissing);
    else
      result = replaceInParent(target, source);
  }
  release(source);
  return result;
}

bool sortMembers(JsonNode *node, bool descending) {
  if (node == nullptr || node->kind != JsonKind::Object)
    return false;
  NodeList &order = node->value.table->order;
  std::sort(order.items, order.items + order.count,
            [descending](const JsonNode *a, const JsonNode *b) {
              // The comparison follows the locale, not code units, so b sorts before B. Equal
              // names answer false in both directions, as std::sort requires.
              const int c = lstrcmpW(a->key, b->key);
              return descending ? c > 0 : c < 0;
            });
  return true;
}

void detachFromParent(JsonNode *node) {
  // Only a node that was really detached gives up the container's reference; one without a parent
  // is left alone.
  if (node != nullptr && detachNode(node))
    release(node);
}

} // namespace fotoloom
