// Arenas: bump storage for the nodes that one scan makes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace fotoloom {

// Where a block of node storage came from, so that it is freed the right
// way: one by one from the process heap, with its arena, or never.
enum class BlockOrigin : std::uint8_t { Heap, Arena, Static };

// An arena hands out storage by bumping a pointer through large chunks and
// frees all of it at once when the last node carved from it is freed. So
// releasing an arena never frees a node that anything still holds: a node
// kept by another document keeps its whole arena.
//
// The one shortcut: while no node of the arena was ever shared (an extra
// reference or a handle) and nothing foreign (a node or storage from
// elsewhere) was ever put under one of its nodes, its nodes are reachable
// only through the children of the node the scan filled, and nothing of
// them needs freeing one by one. Dropping those children then frees the
// arena at once (releaseAll) without visiting them.
//
// Threads: an arena is open for one bulk operation (a scan) on one thread;
// only that thread takes storage and counts nodes while it is open. After
// seal() nothing more is carved from it and any thread may free its nodes.
// The two flags may be set from any thread.
class Arena {
public:
  // A new open arena whose first chunk suits about `sizeHint` bytes; null
  // when memory cannot be had.
  static Arena *open(std::size_t sizeHint);

  Arena(const Arena &) = delete;
  Arena &operator=(const Arena &) = delete;

  bool isOpen() const { return open_; }

  // `bytes` of storage aligned to 8, or null when memory cannot be had.
  // Only while open.
  void *take(std::size_t bytes) {
    bytes = (bytes + 7) & ~std::size_t{7};
    if (static_cast<std::size_t>(end_ - cursor_) < bytes)
      return takeFromNewChunk(bytes);
    void *block = cursor_;
    cursor_ += bytes;
    return block;
  }

  // A node was carved from the arena (only while open).
  void nodeMade() { ++liveWhileOpen_; }

  // `count` nodes carved from the arena were freed; the last one frees the
  // arena.
  void nodesFreed(std::int64_t count);

  // Ends the bulk operation: no more storage is carved; frees the arena at
  // once when no node of it is alive. Answers whether the arena lives on.
  bool seal();

  // A node of the arena gained an extra reference or a handle.
  void markShared() { shared_.store(true, std::memory_order_relaxed); }
  // A node or storage from elsewhere was put under a node of the arena.
  void markMixed() { mixed_.store(true, std::memory_order_relaxed); }
  // True when its nodes may go without being visited (see above).
  bool canReleaseAll() const {
    return !open_ && !shared_.load(std::memory_order_relaxed) &&
           !mixed_.load(std::memory_order_relaxed);
  }
  // Frees the arena and every node in it. Only when canReleaseAll() and the
  // scan's node is dropping all its children.
  void releaseAll() { destroy(this); }

private:
  struct Chunk;

  Arena() = default;
  ~Arena();
  void *takeFromNewChunk(std::size_t bytes);
  static void destroy(Arena *arena);

  Chunk *chunks_ = nullptr;
  std::byte *cursor_ = nullptr;
  std::byte *end_ = nullptr;
  std::size_t nextChunkBytes_ = 0;
  // Constant after seal().
  bool open_ = true;
  // Only while open, only on the opening thread.
  std::int64_t liveWhileOpen_ = 0;
  // After seal(): nodes still alive.
  std::atomic<std::int64_t> live_{0};
  std::atomic<bool> shared_{false};
  std::atomic<bool> mixed_{false};
};

void *allocateFromHeap(std::size_t bytes);

// Node storage of `bytes`: carved from `arena` while it is open, else from
// the process heap. `origin` says which; null when memory cannot be had.
inline void *allocateBlock(Arena *arena, std::size_t bytes,
                           BlockOrigin &origin) {
  if (arena != nullptr) {
    if (arena->isOpen()) {
      origin = BlockOrigin::Arena;
      return arena->take(bytes);
    }
    // Heap storage for a node of the arena must be freed on its own.
    arena->markMixed();
  }
  origin = BlockOrigin::Heap;
  return allocateFromHeap(bytes);
}

// Frees a block that allocateBlock gave; arena and static blocks stay.
void freeBlock(void *block, BlockOrigin origin);

} // namespace fotoloom
