// Arenas: bump storage for the nodes that one scan makes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace fotoloom {

// Where a block of node storage came from, so that it is freed the right
// way: one by one from the process heap, with its arena, or never (static
// storage, or a text packed into its node, which is no block at all).
enum class BlockOrigin : std::uint8_t { Heap, Arena, Static, Packed };

// An arena hands out storage by bumping a pointer through large chunks and
// frees all of it at once.
//
// Ownership: an arena is owned jointly by the nodes carved from it, one hold
// each, and by the container that the scan filled, which names it as its
// scan arena (NodeList / MemberTable::scanArena) and holds the claim that
// seal() hands out. It goes with the last hold: its last node freed or the
// container letting go of the claim (dropClaim: when it is emptied, given a
// foreign child, converted or freed), whichever comes last; or at once
// through releaseAll (below). So releasing an arena never frees a node that
// anything still holds (a node kept by another document keeps its whole
// arena), and no container names an arena that is gone, even after every
// node of it was removed by hand.
//
// The one shortcut: while no node of the arena was ever shared (an extra
// reference or a handle) and nothing foreign (a node or storage from
// elsewhere) was ever put under one of its nodes, its nodes are reachable
// only through the children of the container that holds the claim, and
// nothing of them needs freeing one by one. Dropping those children then
// frees the arena at once (releaseAll, which also spends the claim) without
// visiting them.
//
// Threads: an arena is open for one bulk operation (a scan) on one thread;
// only that thread takes storage and counts nodes while it is open. After
// seal() nothing more is carved from it and any thread may free its nodes or
// drop the claim. The two flags may be set from any thread.
class Arena {
public:
  // A new open arena whose first chunk suits about `sizeHint` bytes; null
  // when memory cannot be had. `work` is the size of the bulk operation
  // (say, units to scan), against which noteProgress reports, or 0.
  static Arena *open(std::size_t sizeHint, std::size_t work = 0);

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

  // The bytes of all its chunks: while open only on the opening thread,
  // after seal() on any (the chunks no longer change).
  std::size_t reservedBytes() const;

  // A node was carved from the arena (only while open).
  void nodeMade() { ++liveWhileOpen_; }

  // `done` of the work given to open() is done (only while open). Once the
  // first chunks are full, further ones are sized for what the rest of the
  // work is likely to need at the rate so far, so that little of the last
  // one goes unused.
  void noteProgress(std::size_t done) { done_ = done; }

  // `count` nodes carved from the arena were freed; the last hold frees the
  // arena.
  void nodesFreed(std::int64_t count);

  // Ends the bulk operation: no more storage is carved. When no node of it
  // is alive the arena is freed at once and the answer is false; else the
  // caller receives the claim (see above), to hand to the container that
  // the scan filled, and the answer is true.
  bool seal();
  // The holder of the claim lets go of it (after seal()); may free the
  // arena.
  void dropClaim() { nodesFreed(1); }

  // A node of the arena gained an extra reference or a handle.
  void markShared() { shared_.store(true, std::memory_order_relaxed); }
  // A node or storage from elsewhere was put under a node of the arena.
  void markMixed() { mixed_.store(true, std::memory_order_relaxed); }
  // True when its nodes may go without being visited (see above).
  bool canReleaseAll() const {
    return !open_ && !shared_.load(std::memory_order_relaxed) &&
           !mixed_.load(std::memory_order_relaxed);
  }
  // Frees the arena and every node in it, spending the claim. Only for the
  // holder of the claim, when canReleaseAll() and it is dropping all its
  // children.
  void releaseAll() { destroy(this); }

private:
  struct Chunk;

  Arena() = default;
  ~Arena();
  void *takeFromNewChunk(std::size_t bytes);
  // The cached size for the next chunk, which must hold `bytes`.
  std::size_t nextChunkClass(std::size_t bytes) const;
  static void destroy(Arena *arena);

  Chunk *chunks_ = nullptr;
  std::byte *cursor_ = nullptr;
  std::byte *end_ = nullptr;
  std::size_t nextChunkBytes_ = 0;
  // Only while open: the work, the part of it done, the bytes of the chunks
  // filled before the current one and of the current one.
  std::size_t work_ = 0;
  std::size_t done_ = 0;
  std::size_t filledBytes_ = 0;
  std::size_t currentBytes_ = 0;
  // Constant after seal().
  bool open_ = true;
  // Only while open, only on the opening thread.
  std::int64_t liveWhileOpen_ = 0;
  // After seal(): nodes still alive, plus one while the claim is held.
  std::atomic<std::int64_t> holds_{0};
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
