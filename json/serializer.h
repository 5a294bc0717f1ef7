// The serializer: a node and everything below it as JSON text.
#pragma once

#include <cstddef>
#include <string>

#include "json/json_document.h"

namespace fotoloom {

struct JsonNode;

// Writes `node` as JSON into `out` (replacing its content): compact, or with
// `pretty` CR LF and one tab per depth level before each object member
// (arrays stay on one line); strings and names escaped when `escape` is set.
// Numbers are written from their values (reals as "%.13g"), raw tokens as
// held. Nothing is written for a null node. Iterative, so any depth is fine.
void writeJson(const JsonNode *node, bool pretty, bool escape,
               std::u16string &out);

// Past a few megabytes of nodes a text no longer stays in the caches: a
// buffer that grows and is then copied costs more than measuring the tree
// first, and a single pass would mostly be thrown away. So the container of
// a scan whose arena holds this much is measured at once.
inline constexpr std::size_t kMeasureFromArenaBytes = std::size_t{8} << 20;

// The same text as UTF-16LE bytes followed by a two-byte terminator; empty
// for a null node. The result is sized once and written in place.
Utf16Bytes writeJsonBytes(const JsonNode *node, bool pretty, bool escape);

} // namespace fotoloom
