// A process-wide table from handle to node. Nodes enter it only when a
// handle is asked for, so parsing and freeing pay nothing otherwise.
#include "json/node_handles.h"

#include <mutex>
#include <new>
#include <unordered_map>

#include "json/json_node.h"

namespace fotoloom {
namespace {

struct Registry {
  std::mutex mutex;
  // Guarded by mutex.
  std::unordered_map<JsonHandle, JsonNode *> nodes;
  JsonHandle lastHandle = 0;
};

// Never destroyed: documents released during exit may still ask.
Registry &registry() {
  alignas(Registry) static unsigned char storage[sizeof(Registry)];
  static Registry *instance = new (storage) Registry();
  return *instance;
}

} // namespace

JsonHandle handleOf(JsonNode *node) {
  if (node == nullptr)
    return 0;
  if (JsonHandle handle = node->handle.load(std::memory_order_acquire))
    return handle;
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  if (JsonHandle handle = node->handle.load(std::memory_order_relaxed))
    return handle;
  // Handles are reused only after 2^32 - 1 others, and never while in use.
  do {
    ++r.lastHandle;
  } while (r.lastHandle == 0 || r.nodes.contains(r.lastHandle));
  r.nodes.emplace(r.lastHandle, node);
  node->handle.store(r.lastHandle, std::memory_order_release);
  return r.lastHandle;
}

JsonNode *acquireByHandle(JsonHandle handle) {
  if (handle == 0)
    return nullptr;
  Registry &r = registry();
  // The lock keeps the node's storage alive: forgetHandle runs under it
  // before a node is freed.
  std::lock_guard lock(r.mutex);
  auto found = r.nodes.find(handle);
  if (found == r.nodes.end() || !addRefIfAlive(found->second))
    return nullptr;
  return found->second;
}

void forgetHandle(JsonNode *node) {
  const JsonHandle handle = node->handle.load(std::memory_order_acquire);
  if (handle == 0)
    return;
  Registry &r = registry();
  std::lock_guard lock(r.mutex);
  r.nodes.erase(handle);
}

} // namespace fotoloom
