/*
 * Each operation turns a path into a node of the tree under root_ and hands that node to free
 * functions that read, edit or write it. Reads look the path up with readAt; most edits use
 * writeAt, which can create or convert nodes on the way. The byte forms convert their arguments to
 * UTF-16 and mostly pass them to the W form. Lookups yield borrowed pointers, while the private
 * constructor adopts a reference, so a node already in a tree goes through shared before it is
 * returned, and a freshly made or copied node does not. A failed lookup travels on as null and
 * ends as an empty result.
 */
#include "json/json_document.h"

#include <cmath>
#include <limits>
#include <utility>

#include "json/edits.h"
#include "json/json_node.h"
#include "json/node_handles.h"
#include "json/path.h"
#include "json/scanner.h"
#include "json/serializer.h"
#include "json/text_convert.h"

namespace fotoloom {
namespace {

// The node with a reference added for a new document, or null.
JsonNode *shared(JsonNode *node) {
  // A null passes through, so a failed lookup turns into an empty document without a test at the
  // call. Without the added reference, the returned document's destructor would give up a
  // reference that belongs to the tree.
  if (node != nullptr)
    addRef(node);
  return node;
}

// The result is borrowed: no reference is added, so it is good only while something else holds the
// node. Callers that return it in a document wrap it in shared.
JsonNode *readAt(JsonNode *root, std::u16string_view path) {
  return root != nullptr ? resolveForRead(root, JsonPath(path)) : nullptr;
}

// Resolving for write can change the tree before the edit itself is tried. An edit that then
// answers false may leave the new nodes behind: removing member "x" at path "a" of {} answers
// false and leaves {"a":null}.
JsonNode *writeAt(JsonNode *root, std::u16string_view path) {
  return root != nullptr ? resolveForWrite(root, JsonPath(path)) : nullptr;
}

// Strings are left out along with objects and arrays, so getLiteral on a string gives nothing and
// getString stays the one typed read for it.
bool isScalar(const JsonNode *node) {
  switch (node->kind) {
  case JsonKind::Null:
  case JsonKind::Bool:
  case JsonKind::Integer:
  case JsonKind::Real:
  case JsonKind::Raw:
    return true;
  default:
    return false;
  }
}

NodeText stringOf(const JsonNode *node) {
  return node != nullptr && node->kind == JsonKind::String ? nodeText(node)
                                                           : NodeText();
}

NodeText literalOf(const JsonNode *node) {
  return node != nullptr && isScalar(node) ? nodeText(node) : NodeText();
}

// An Integer is returned as stored and does not pass through double, which would round values
// beyond 2^53.
std::int64_t integerOf(const JsonNode *node) {
  if (node == nullptr)
    return 0;
  if (node->kind == JsonKind::Integer)
    return node->value.integer;
  if (node->kind != JsonKind::Real)
    return 0;
  // Truncated toward zero; outside the 64-bit range the nearest end, NaN 0.
  const double value = node->value.real;
  // NaN compares false with both bounds below, so without this test it would reach the cast, where
  // converting it is undefined behaviour.
  if (std::isnan(value))
    return 0;
  // 2^63 is exact as a double, whereas the largest 64-bit integer, 2^63 - 1, is not and would
  // round up to this same value.
  constexpr double kTwoTo63 = 9223372036854775808.0;
  // The bound itself is already one too large for the result type, hence >= here.
  if (value >= kTwoTo63)
    return std::numeric_limits<std::int64_t>::max();
  // -2^63 is exactly the smallest 64-bit integer and fits, hence a strict < on this side.
  if (value < -kTwoTo63)
    return std::numeric_limits<std::int64_t>::min();
  // The value is now known to be in range, so the cast is defined: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<std::int64_t>(value);
}

double realOf(const JsonNode *node) {
  if (node == nullptr)
    return 0;
  if (node->kind == JsonKind::Real)
    return node->value.real;
  // Beyond 2^53 the nearest double is taken: 9007199254740993 reads as 9007199254740992.
  if (node->kind == JsonKind::Integer)
    return static_cast<double>(node->value.integer);
  return 0;
}

std::u16string serialized(JsonNode *root, std::u16string_view path, bool pretty,
                          bool escape) {
  std::u16string out;
  if (JsonNode *node = readAt(root, path))
    writeJson(node, pretty, escape, out);
  return out;
}

} // namespace

// An empty or moved-from document passes null here, so release has to go on accepting null.
JsonDocument::~JsonDocument() { release(root_); }

// Only the root gains a reference; no node is copied, so the cost does not depend on the size of
// the tree.
JsonDocument::JsonDocument(const JsonDocument &other)
    : root_(shared(other.root_)) {}

// The new reference is taken before the old one is dropped. With self-assignment a count of 1 goes
// to 2 and back to 1; in the reverse order it would reach 0 and the root would be gone before it
// could be shared. This is why no self test is needed.
JsonDocument &JsonDocument::operator=(const JsonDocument &other) {
  JsonNode *root = shared(other.root_);
  release(std::exchange(root_, root));
  return *this;
}

// The reference changes hands without touching the count, and the other document is left empty and
// still usable.
JsonDocument::JsonDocument(JsonDocument &&other) noexcept
    : root_(std::exchange(other.root_, nullptr)) {}

// The other document is emptied and this one has its new root before the old root is released, so
// no count is raised.
JsonDocument &JsonDocument::operator=(JsonDocument &&other) noexcept {
  if (this != &other)
    release(std::exchange(root_, std::exchange(other.root_, nullptr)));
  return *this;
}

bool JsonDocument::create(std::string_view text, bool decodeUnicode) {
  return createW(toUtf16(text), decodeUnicode);
}

// The old root is let go and not emptied, so documents sharing it keep their content. This is the
// difference from parseW, which rewrites the shared root in place.
bool JsonDocument::createW(std::u16string_view text, bool decodeUnicode) {
  release(std::exchange(root_, newObjectNode(nullptr)));
  // The old root has been given up by now, so a failure here leaves the document empty.
  if (root_ == nullptr)
    return false;
  // Text that is empty or starts with a NUL counts as no text: the scanner is not run and the new
  // {} stands as a success.
  return untilNul(text).empty() ||
         scanInto(root_, text, decodeUnicode, ScanVariant::classic) == kScanOk;
}

void JsonDocument::clear() { release(std::exchange(root_, nullptr)); }

// The handle carries no reference. It goes stale once the last holder of the node lets go, and
// setHandle then ignores it.
JsonHandle JsonDocument::getHandle() const { return handleOf(root_); }

// acquireByHandle returns a node with a reference already taken, so shared is not applied. It also
// runs before the old root is released, which matters when the handle names a node that only the
// old root keeps alive.
void JsonDocument::setHandle(JsonHandle handle) {
  if (JsonNode *node = acquireByHandle(handle))
    release(std::exchange(root_, node));
}

// A new node arrives with the one reference that the returned document adopts. Passing it through
// shared as well would leave a count that nobody gives back. The other new... methods follow the
// same rule.
JsonDocument JsonDocument::newObject() const {
  return JsonDocument(newObjectNode(nullptr));
}

JsonDocument JsonDocument::newArray() const {
  return JsonDocument(newArrayNode(nullptr));
}

JsonDocument JsonDocument::newNull() const {
  return JsonDocument(newNullNode(nullptr));
}

JsonDocument JsonDocument::newBool(bool value) const {
  return JsonDocument(newBoolNode(nullptr, value));
}

JsonDocument JsonDocument::newStringW(std::u16string_view text) const {
  return JsonDocument(newStringNode(nullptr, text));
}

JsonDocument JsonDocument::newString(std::string_view text) const {
  return newStringW(toUtf16(text));
}

JsonDocument JsonDocument::newReal(double value) const {
  return JsonDocument(newRealNode(nullptr, value));
}

JsonDocument JsonDocument::newInteger(std::int64_t value) const {
  return JsonDocument(newIntegerNode(nullptr, value));
}

// The assignment inside the condition runs only for an empty document. An existing root is kept
// and refilled, which is how documents sharing it come to see the new content.
bool JsonDocument::parseW(std::u16string_view text, bool decodeUnicode) {
  if (root_ == nullptr && (root_ = newObjectNode(nullptr)) == nullptr)
    return false;
  return scanInto(root_, text, decodeUnicode, ScanVariant::classic) == kScanOk;
}

// This does not go through parseW, because the two use different scanner variants: {a:1} is
// accepted here and refused there.
bool JsonDocument::parse(std::string_view text, bool decodeUnicode) {
  if (root_ == nullptr && (root_ = newObjectNode(nullptr)) == nullptr)
    return false;
  return scanInto(root_, toUtf16(text), decodeUnicode, ScanVariant::bareKeys) ==
         kScanOk;
}

Utf16Bytes JsonDocument::toJsonW(std::u16string_view path, bool pretty,
                                 bool escape) const {
  return writeJsonBytes(readAt(root_, path), pretty, escape);
}

std::string JsonDocument::toJson(std::string_view path, bool pretty,
                                 bool escape) const {
  return fromUtf16(serialized(root_, toUtf16(path), pretty, escape));
}

int JsonDocument::getType(std::string_view path) const {
  return getTypeW(toUtf16(path));
}

// A missing node answers with the code of Raw, which is -1, so a raw token at the path gives the
// same number. For a path with at least one step, has tells the two apart.
int JsonDocument::getTypeW(std::u16string_view path) const {
  const JsonNode *node = readAt(root_, path);
  return static_cast<int>(node != nullptr ? node->kind : JsonKind::Raw);
}

JsonDocument JsonDocument::getParent(std::string_view path) const {
  return getParentW(toUtf16(path));
}

// The parent link is a plain pointer, so the parent gets a reference of its own here and outlives
// a later release of the tree it was found in.
JsonDocument JsonDocument::getParentW(std::u16string_view path) const {
  const JsonNode *node = readAt(root_, path);
  return JsonDocument(shared(node != nullptr ? node->parent : nullptr));
}

int JsonDocument::getCount(std::string_view path) const {
  return getCountW(toUtf16(path));
}

int JsonDocument::getCountW(std::u16string_view path) const {
  return childCount(readAt(root_, path));
}

// root_ is left as it is: this document's own reference keeps the node alive once the container
// has let go of it.
void JsonDocument::detach() { detachFromParent(root_); }

bool JsonDocument::removeMemberW(std::u16string_view path,
                                 std::u16string_view name) {
  return removeMemberOf(writeAt(root_, path), name);
}

bool JsonDocument::removeMember(std::string_view path, std::string_view name) {
  return removeMemberW(toUtf16(path), toUtf16(name));
}

bool JsonDocument::removeElement(std::string_view path, int index) {
  return removeElementW(toUtf16(path), index);
}

bool JsonDocument::removeElementW(std::u16string_view path, int index) {
  return removeElementOf(writeAt(root_, path), index);
}

void JsonDocument::clearNode(std::string_view path) {
  clearNodeW(toUtf16(path));
}

void JsonDocument::clearNodeW(std::u16string_view path) {
  emptyNode(writeAt(root_, path));
}

bool JsonDocument::setMember(std::string_view path, std::string_view name,
                             const JsonDocument &value) {
  return setMemberW(toUtf16(path), toUtf16(name), value);
}

// value.root_ is lent for the call and copied, so later edits to value do not show here. The path
// is resolved first, so an empty value can answer false and still leave created nodes.
bool JsonDocument::setMemberW(std::u16string_view path,
                              std::u16string_view name,
                              const JsonDocument &value) {
  return setMemberOf(writeAt(root_, path), name, value.root_);
}

JsonDocument JsonDocument::getMember(std::string_view path,
                                     std::string_view name) const {
  return getMemberW(toUtf16(path), toUtf16(name));
}

// The name is looked up as it stands and is not read as a path, so a member called "a.b" is found
// here without the escaping that a path would need.
JsonDocument JsonDocument::getMemberW(std::u16string_view path,
                                      std::u16string_view name) const {
  const JsonNode *node = readAt(root_, path);
  // value.table may be read only when the kind is Object, so this test has to come before the
  // lookup.
  if (node == nullptr || node->kind != JsonKind::Object)
    return JsonDocument();
  return JsonDocument(shared(findMember(*node->value.table, untilNul(name))));
}

Utf16Bytes JsonDocument::getKeyW(std::u16string_view path) const {
  const JsonNode *node = readAt(root_, path);
  // A node without a key must give no bytes at all; going on to utf16Bytes would add a terminator.
  // getKey needs no such test, since both cases are the same empty text there.
  if (node == nullptr || node->key == nullptr)
    return {};
  return utf16Bytes(keyOf(node));
}

std::string JsonDocument::getKey(std::string_view path) const {
  const JsonNode *node = readAt(root_, toUtf16(path));
  return node != nullptr ? fromUtf16(keyOf(node)) : std::string();
}

bool JsonDocument::append(std::string_view path, const JsonDocument &value) {
  return appendW(toUtf16(path), value);
}

bool JsonDocument::appendW(std::u16string_view path,
                           const JsonDocument &value) {
  return appendTo(writeAt(root_, path), value.root_);
}

JsonDocument JsonDocument::getElement(std::string_view path, int index) const {
  return getElementW(toUtf16(path), index);
}

JsonDocument JsonDocument::getElementW(std::u16string_view path,
                                       int index) const {
  return JsonDocument(shared(childAt(readAt(root_, path), index)));
}

bool JsonDocument::setElement(std::string_view path, int index,
                              const JsonDocument &value) {
  return setElementW(toUtf16(path), index, value);
}

// An index past the end grows the array: setting index 2 of [] gives [null,null,value].
bool JsonDocument::setElementW(std::u16string_view path, int index,
                               const JsonDocument &value) {
  return setElementOf(writeAt(root_, path), index, value.root_);
}

bool JsonDocument::hasW(std::u16string_view path) const {
  if (root_ == nullptr)
    return false;
  // The path is parsed here and not in readAt because its steps are needed for the empty test. An
  // empty path resolves to the root, so without that test has("") would be true for every document
  // with a root.
  const JsonPath steps(path);
  return !steps.empty() && resolveForRead(root_, steps) != nullptr;
}

bool JsonDocument::has(std::string_view path) const {
  return hasW(toUtf16(path));
}

JsonDocument JsonDocument::getNode(std::string_view path) {
  return getNodeW(toUtf16(path));
}

// Not const, although it looks like a getter: asking {} for "a" leaves {"a":null} behind.
// getMember or has looks without changing the tree.
JsonDocument JsonDocument::getNodeW(std::u16string_view path) {
  return JsonDocument(shared(writeAt(root_, path)));
}

bool JsonDocument::setString(std::string_view path, std::string_view text) {
  return setStringW(toUtf16(path), toUtf16(text));
}

// An empty document gives a null node here, and the answer is false: setters do not make a root,
// unlike parse and create.
bool JsonDocument::setStringW(std::u16string_view path,
                              std::u16string_view text) {
  return setStringValue(writeAt(root_, path), text);
}

bool JsonDocument::setNullW(std::u16string_view path) {
  return setNullValue(writeAt(root_, path));
}

bool JsonDocument::setNull(std::string_view path) {
  return setNullW(toUtf16(path));
}

bool JsonDocument::setBoolW(std::u16string_view path, bool value) {
  return setBoolValue(writeAt(root_, path), value);
}

bool JsonDocument::setBool(std::string_view path, bool value) {
  return setBoolW(toUtf16(path), value);
}

bool JsonDocument::setRealW(std::u16string_view path, double value) {
  return setRealValue(writeAt(root_, path), value);
}

bool JsonDocument::setReal(std::string_view path, double value) {
  return setRealW(toUtf16(path), value);
}

bool JsonDocument::setIntegerW(std::u16string_view path, std::int64_t value) {
  return setIntegerValue(writeAt(root_, path), value);
}

bool JsonDocument::setInteger(std::string_view path, std::int64_t value) {
  return setIntegerW(toUtf16(path), value);
}

std::string JsonDocument::getLiteral(std::string_view path) const {
  return fromUtf16(literalOf(readAt(root_, toUtf16(path))));
}

Utf16Bytes JsonDocument::getLiteralW(std::u16string_view path) const {
  const JsonNode *node = readAt(root_, path);
  // A scalar whose text pointer is null gives no bytes, not a lone terminator.
  if (node == nullptr || !isScalar(node) || node->text == nullptr)
    return {};
  return utf16Bytes(nodeText(node));
}

std::string JsonDocument::getString(std::string_view path) const {
  return fromUtf16(stringOf(readAt(root_, toUtf16(path))));
}

Utf16Bytes JsonDocument::getStringW(std::u16string_view path) const {
  const JsonNode *node = readAt(root_, path);
  // The text pointer is not tested, unlike in getLiteralW: an empty string has to come back as a
  // bare terminator, so that callers can tell it from a missing one.
  if (node == nullptr || node->kind != JsonKind::String)
    return {};
  return utf16Bytes(nodeText(node));
}

// A bool is kept in value.integer. The kind is tested first, so the number 1 reads as false.
bool JsonDocument::getBoolW(std::u16string_view path) const {
  const JsonNode *node = readAt(root_, path);
  return node != nullptr && node->kind == JsonKind::Bool &&
         node->value.integer != 0;
}

bool JsonDocument::getBool(std::string_view path) const {
  return getBoolW(toUtf16(path));
}

double JsonDocument::getRealW(std::u16string_view path) const {
  return realOf(readAt(root_, path));
}

double JsonDocument::getReal(std::string_view path) const {
  return getRealW(toUtf16(path));
}

std::int64_t JsonDocument::getIntegerW(std::u16string_view path) const {
  return integerOf(readAt(root_, path));
}

std::int64_t JsonDocument::getInteger(std::string_view path) const {
  return getIntegerW(toUtf16(path));
}

// An empty object and a node that is not an object both answer 0, but the first empties keys and
// the second leaves it alone.
int JsonDocument::getKeysW(std::u16string_view path,
                           std::vector<Utf16Bytes> &keys) const {
  const JsonNode *node = readAt(root_, path);
  if (node == nullptr || node->kind != JsonKind::Object)
    return 0;
  const std::int32_t count = childCount(node);
  std::vector<Utf16Bytes> names;
  names.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i)
    names.push_back(utf16Bytes(keyOf(childAt(node, i))));
  // The names are gathered in a local vector and moved over at the end, so running out of memory
  // midway leaves the caller's list as it was.
  keys = std::move(names);
  return count;
}

// Built separately from getKeysW, whose entries are byte buffers with terminators and not program
// text.
int JsonDocument::getKeys(std::string_view path,
                          std::vector<std::string> &keys) const {
  const JsonNode *node = readAt(root_, toUtf16(path));
  if (node == nullptr || node->kind != JsonKind::Object)
    return 0;
  const std::int32_t count = childCount(node);
  std::vector<std::string> names;
  names.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i)
    names.push_back(fromUtf16(keyOf(childAt(node, i))));
  keys = std::move(names);
  return count;
}

int JsonDocument::getChildrenW(std::u16string_view path,
                               std::vector<JsonDocument> &children) const {
  const JsonNode *node = readAt(root_, path);
  const std::int32_t count = childCount(node);
  // A missing node, a scalar and an empty container all stop here, so children keeps its old
  // content even for [], whereas getKeys clears its list for {}.
  if (count == 0)
    return 0;
  std::vector<JsonDocument> documents;
  documents.reserve(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i)
    documents.push_back(JsonDocument(shared(childAt(node, i))));
  // Each new document already holds its own reference. The documents that were in children are
  // released only now, after the whole list is complete.
  children = std::move(documents);
  return count;
}

int JsonDocument::getChildren(std::string_view path,
                              std::vector<JsonDocument> &children) const {
  return getChildrenW(toUtf16(path), children);
}

// The copy is a fresh node whose reference the result adopts, so shared is not used. Not const,
// because resolving the path can create nodes.
JsonDocument JsonDocument::cloneNodeW(std::u16string_view path) {
  JsonNode *node = writeAt(root_, path);
  return JsonDocument(node != nullptr ? deepCopy(node) : nullptr);
}

JsonDocument JsonDocument::cloneNode(std::string_view path) {
  return cloneNodeW(toUtf16(path));
}

// readAt keeps a missing path from being created, yet the node it finds is reordered in place.
// Treat this as a change to the tree when threads share it.
bool JsonDocument::sortKeysW(std::u16string_view path, bool descending) {
  return sortMembers(readAt(root_, path), descending);
}

bool JsonDocument::sortKeys(std::string_view path, bool descending) {
  return sortKeysW(toUtf16(path), descending);
}

// The path is resolved before the text is scanned, so a scan error can still leave newly created
// nodes.
bool JsonDocument::mergeW(std::u16string_view path, std::u16string_view text,
                          bool decodeUnicode, bool addMissing) {
  return mergeText(writeAt(root_, path), text, decodeUnicode, addMissing);
}

// Unlike parse, this goes through the classic scanner as well, so bare member names make it fail.
bool JsonDocument::merge(std::string_view path, std::string_view text,
                         bool decodeUnicode, bool addMissing) {
  return mergeW(toUtf16(path), toUtf16(text), decodeUnicode, addMissing);
}

// There is no W form to pass on to, so the path is converted here. source is only lent; its
// members are copied.
bool JsonDocument::mergeMembers(std::string_view path,
                                const JsonDocument &source) {
  return mergeMembersInto(writeAt(root_, toUtf16(path)), source.root_);
}

bool JsonDocument::appendElements(std::string_view path,
                                  const JsonDocument &source) {
  return appendElementsTo(writeAt(root_, toUtf16(path)), source.root_);
}

} // namespace fotoloom
