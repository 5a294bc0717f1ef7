// The kind codes of JSON nodes, as getType answers them.
#pragma once

#include <cstdint>

namespace fotoloom {

// A node's kind. Raw (-1) is a token the parser did not classify; -1 is also
// what getType answers for a missing node.
enum class JsonKind : std::int8_t {
  Raw = -1,
  Null = 0,
  Real = 1,
  Integer = 2,
  Bool = 3,
  String = 4,
  Array = 5,
  Object = 6,
};

// The identity of a node as a 32-bit value (0 for none). A handle carries no
// reference: it names its node only while some document or container holds
// that node, and a stale or unknown handle names nothing.
using JsonHandle = std::uint32_t;

} // namespace fotoloom
