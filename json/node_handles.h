// Handles: 32-bit names for nodes that carry no reference.
#pragma once

#include "json/json_kind.h"

namespace fotoloom {

struct JsonNode;

// The node's handle, given on first request; 0 for null. The caller must
// hold a reference to the node. Any thread.
JsonHandle handleOf(JsonNode *node);

// The node the handle names, with a reference added for the caller; null for
// 0, an unknown handle or a node already being freed. Any thread.
JsonNode *acquireByHandle(JsonHandle handle);

// Called as a node is freed: its handle names nothing from now on.
void forgetHandle(JsonNode *node);

} // namespace fotoloom
