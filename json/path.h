// Paths: dotted chains of member names and bracketed indices, resolved for
// reading (changing nothing) or for writing (creating and converting).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace fotoloom {

struct JsonNode;

struct PathStep {
  enum class Kind : std::uint8_t { name = 1, index = 2 };
  Kind kind;
  // Name steps: the member name, a view into the owning JsonPath.
  std::u16string_view name;
  // Index steps: the index as written (may be negative).
  std::int32_t index;
};

// A parsed path. "\" before ".", "[", "]" or "\" makes that unit part of the
// name; empty segments add nothing; "]" without an earlier "[" drops the
// pending name. Holds its own copy of the text, so the caller's buffer is
// never changed.
class JsonPath {
public:
  explicit JsonPath(std::u16string_view path);

  JsonPath(const JsonPath &) = delete;
  JsonPath &operator=(const JsonPath &) = delete;

  const std::vector<PathStep> &steps() const { return steps_; }
  bool empty() const { return steps_.empty(); }

private:
  std::u16string text_;
  std::vector<PathStep> steps_;
};

// The node the path addresses from `start`, or null. Changes nothing.
JsonNode *resolveForRead(JsonNode *start, const JsonPath &path);

// The node the path addresses from `start`, created if need be: a name step
// makes its node an object and adds a null member when missing; an index
// step makes its node an array and appends nulls up to the index. Null for
// a null start, a negative index or when memory cannot be had.
JsonNode *resolveForWrite(JsonNode *start, const JsonPath &path);

} // namespace fotoloom
