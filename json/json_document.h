// JsonDocument: a counted reference to the root of a JSON tree, with a
// lenient parser, dotted-path addressing, typed reads, edits and a
// serializer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_kind.h"

namespace fotoloom {

struct JsonNode;

// UTF-16LE code units as bytes. Results of the W forms end with a two-byte
// terminator; an empty result has no bytes at all.
using Utf16Bytes = std::vector<std::uint8_t>;

// A document holds at most one counted reference to a root node; an empty
// document holds none. Copying a document shares its root (changes made
// through either copy are seen by both); cloneNode makes an independent copy.
//
// Paths are dotted chains of member names and bracketed 0-based indices
// ("data.album_list", "crossDomainUrlList.[3]"); "\" escapes ".", "[", "]"
// and "\" in a name. An empty path is the root.
//
// Text forms take and give program text (code page 936); W forms take UTF-16
// (up to its first NUL) and give Utf16Bytes. Failures answer false, 0, an
// empty text, an empty buffer or an empty document. The one exception that
// can leave an operation is std::bad_alloc when memory runs out; the
// document stays safe to destroy.
//
// Threads: any number of threads may call the const operations on documents
// that reach the same tree at once, as long as no thread changes that tree
// meanwhile. Every other use needs external synchronization. Reference
// counts are atomic, so documents sharing nodes may be destroyed on any
// thread.
class JsonDocument {
public:
  // An empty document.
  JsonDocument() = default;
  // Releases the root.
  ~JsonDocument();
  // Shares the other document's root.
  JsonDocument(const JsonDocument &other);
  JsonDocument &operator=(const JsonDocument &other);
  JsonDocument(JsonDocument &&other) noexcept;
  JsonDocument &operator=(JsonDocument &&other) noexcept;

  // --- Filling and emptying a document.

  // Scans JSON text into the existing root, emptying it in place, so every
  // document sharing the root sees the new content (an empty document gets a
  // new empty object root first). parseW uses the classic scanner; parse
  // accepts bare member names too and ignores text around the outermost
  // containers (callback-wrapped replies). `decodeUnicode` turns \uXXXX
  // escapes into characters. False on any scan error, leaving the root empty.
  bool parseW(std::u16string_view text, bool decodeUnicode = false);
  bool parse(std::string_view text, bool decodeUnicode = false);
  // Releases the root and makes a new empty object root; scans `text` into it
  // with the classic scanner (quoted member names) when text is given. True
  // when no text was given or the scan succeeded; a failed scan leaves the
  // root empty.
  bool create(std::string_view text = {}, bool decodeUnicode = false);
  // Releases the root; the document becomes empty.
  void clear();

  // --- What is at a path.

  // True when the path has at least one step and every step resolves.
  bool has(std::string_view path) const;
  // The JsonKind code of the node at the path, -1 when missing.
  int getType(std::string_view path = {}) const;
  // Members of an object or elements of an array at the path, else 0.
  int getCount(std::string_view path = {}) const;
  // A document sharing the member `name` of the object at the path; empty
  // when missing.
  JsonDocument getMember(std::string_view path, std::string_view name) const;
  // Replaces `children` with one document per member or element of the
  // container at the path, each sharing its child, and answers the count;
  // answers 0 and leaves `children` alone when there is no child.
  int getChildren(std::string_view path,
                  std::vector<JsonDocument> &children) const;

  // --- Typed reads by path.

  // A missing node or one of another kind gives the empty value: empty text
  // (getStringW: no bytes; an empty string gives the two terminator bytes)
  // or 0. No conversion between strings and numbers; getInteger truncates a
  // real toward zero.
  std::string getString(std::string_view path = {}) const;
  Utf16Bytes getStringW(std::u16string_view path = {}) const;
  std::int64_t getInteger(std::string_view path = {}) const;

  // --- Scalar writes by path.

  // Scalar setters: the node at the path (created when missing) takes the
  // kind and value, keeping its place. False for an empty document or a path
  // that cannot be resolved.
  bool setString(std::string_view path, std::string_view text);
  bool setStringW(std::u16string_view path, std::u16string_view text);
  bool setInteger(std::string_view path, std::int64_t value);

  // --- Copies between documents.

  // A document holding a deep copy of the node at the path (missing steps are
  // created first); empty when the path cannot be resolved.
  JsonDocument cloneNode(std::string_view path = {});
  // Appends deep copies of every element of `source`'s root array to the
  // node at the path. False when `source` is not an array.
  bool appendElements(std::string_view path, const JsonDocument &source);

  // --- JSON text out.

  // The node at the path as JSON text: compact, or with CR LF and tab
  // indentation of object members when `pretty`; strings and names escaped
  // unless `escape` is false. Empty for a missing path.
  Utf16Bytes toJsonW(std::u16string_view path = {}, bool pretty = false,
                     bool escape = true) const;

  // ==== Kept for the operation table: complete for callers to come. None of
  // these is called outside the tests and the class itself.

  // --- The twins of the operations above, each on its twin's contract.

  bool createW(std::u16string_view text = {}, bool decodeUnicode = false);
  bool hasW(std::u16string_view path) const;
  int getTypeW(std::u16string_view path = {}) const;
  int getCountW(std::u16string_view path = {}) const;
  JsonDocument getMemberW(std::u16string_view path,
                          std::u16string_view name) const;
  int getChildrenW(std::u16string_view path,
                   std::vector<JsonDocument> &children) const;
  std::int64_t getIntegerW(std::u16string_view path = {}) const;
  bool setIntegerW(std::u16string_view path, std::int64_t value);
  JsonDocument cloneNodeW(std::u16string_view path = {});
  std::string toJson(std::string_view path = {}, bool pretty = false,
                     bool escape = true) const;

  // --- Handles and new documents.

  // The root's handle, 0 when empty.
  JsonHandle getHandle() const;
  // Takes a reference to the node the handle names and makes it the root,
  // releasing the old root. A 0 or stale handle changes nothing.
  void setHandle(JsonHandle handle);
  // New documents whose root is a new node; this document is unchanged.
  JsonDocument newObject() const;
  JsonDocument newArray() const;
  JsonDocument newNull() const;
  JsonDocument newBool(bool value) const;
  JsonDocument newStringW(std::u16string_view text) const;
  JsonDocument newString(std::string_view text) const;
  JsonDocument newReal(double value) const;
  JsonDocument newInteger(std::int64_t value) const;

  // --- More reads by path.

  // A document sharing the parent container of the node at the path; empty
  // for a root, a detached node or a missing path.
  JsonDocument getParent(std::string_view path = {}) const;
  JsonDocument getParentW(std::u16string_view path = {}) const;
  // A document sharing the element at the index of the array at the path, or
  // the member at that insertion position of an object; empty when missing.
  JsonDocument getElement(std::string_view path, int index) const;
  JsonDocument getElementW(std::u16string_view path, int index) const;
  // The name under which the node at the path is a member; empty for array
  // elements, roots and missing paths.
  Utf16Bytes getKeyW(std::u16string_view path = {}) const;
  std::string getKey(std::string_view path = {}) const;
  // Replaces `keys` with the member names of the object at the path, in
  // order, and answers their count; answers 0 and leaves `keys` alone when
  // the node is not an object.
  int getKeysW(std::u16string_view path, std::vector<Utf16Bytes> &keys) const;
  int getKeys(std::string_view path, std::vector<std::string> &keys) const;
  // The text form of a null, bool, number or raw token ("1.50" as written);
  // empty otherwise.
  std::string getLiteral(std::string_view path = {}) const;
  Utf16Bytes getLiteralW(std::u16string_view path = {}) const;
  // Typed reads of bools and reals: false or 0 for a missing node or one of
  // another kind; no conversion from strings; getReal widens an integer.
  bool getBoolW(std::u16string_view path = {}) const;
  bool getBool(std::string_view path = {}) const;
  double getRealW(std::u16string_view path = {}) const;
  double getReal(std::string_view path = {}) const;

  // --- Edits by path.

  // A document sharing the node at the path; missing steps are created as
  // null nodes and nodes of the wrong container kind are converted.
  JsonDocument getNode(std::string_view path);
  JsonDocument getNodeW(std::u16string_view path);
  // Removes the root from its parent container; this document keeps it.
  void detach();
  // Removes a member of the object at the path (the path is created as
  // nulls when missing, the node is never converted). False when the node is
  // not an object or has no such member.
  bool removeMemberW(std::u16string_view path, std::u16string_view name);
  bool removeMember(std::string_view path, std::string_view name);
  // Removes the element at the index of the array at the path.
  bool removeElement(std::string_view path, int index);
  bool removeElementW(std::u16string_view path, int index);
  // Empties the node at the path, keeping its kind.
  void clearNode(std::string_view path = {});
  void clearNodeW(std::u16string_view path = {});
  // The scalar setters of the other kinds, on the contract of setString.
  bool setNullW(std::u16string_view path = {});
  bool setNull(std::string_view path = {});
  bool setBoolW(std::u16string_view path, bool value);
  bool setBool(std::string_view path, bool value);
  bool setRealW(std::u16string_view path, double value);
  bool setReal(std::string_view path, double value);
  // Puts a deep copy of `value`'s root under `name` in the node at the path
  // (which becomes an object). False when `value` is empty.
  bool setMember(std::string_view path, std::string_view name,
                 const JsonDocument &value);
  bool setMemberW(std::u16string_view path, std::u16string_view name,
                  const JsonDocument &value);
  // Appends a deep copy of `value`'s root to the node at the path (which
  // becomes an array). False when `value` is empty.
  bool append(std::string_view path, const JsonDocument &value);
  bool appendW(std::u16string_view path, const JsonDocument &value);
  // Puts a deep copy of `value`'s root at the index of the node at the path
  // (which becomes an array), replacing the element there or padding with
  // nulls up to it. False for a negative index or an empty `value`.
  bool setElement(std::string_view path, int index, const JsonDocument &value);
  bool setElementW(std::u16string_view path, int index,
                   const JsonDocument &value);
  // Reorders the members of the object at the path by name (the path is not
  // created). False when the node is not an object.
  bool sortKeysW(std::u16string_view path = {}, bool descending = false);
  bool sortKeys(std::string_view path = {}, bool descending = false);
  // Parses `text` with the classic scanner and merges it into the node at
  // the path: objects member by member (recursively), members missing from
  // the target added only with `addMissing`; anything else replaces the
  // target in its parent object. False when the scan fails or nothing was
  // merged.
  bool mergeW(std::u16string_view path, std::u16string_view text,
              bool decodeUnicode = false, bool addMissing = false);
  bool merge(std::string_view path, std::string_view text,
             bool decodeUnicode = false, bool addMissing = false);
  // Puts deep copies of every member of `source`'s root object into the node
  // at the path. False when `source` is not an object.
  bool mergeMembers(std::string_view path, const JsonDocument &source);

private:
  explicit JsonDocument(JsonNode *adoptedRoot) noexcept : root_(adoptedRoot) {}

  // The one counted reference of this document, or null when empty.
  JsonNode *root_ = nullptr;
};

} // namespace fotoloom
