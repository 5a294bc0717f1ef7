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
// Threads: an arena is open for one bulk operation (a scan) on one thread;
// only that thread takes storage and counts nodes while it is open. After
// seal() nothing more is carved from it and any thread may free its nodes.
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
  void *take(std::size_t bytes);

  // A node was carved from the arena (only while open).
  void nodeMade() { ++liveWhileOpen_; }

  // A node carved from the arena was freed; the last one frees the arena.
  void nodeFreed();

  // Ends the bulk operation: no more storage is carved; frees the arena at
  // once when no node of it is alive.
  void seal();

private:
  struct Chunk;

  Arena() = default;
  ~Arena();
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
};

// Node storage of `bytes`: carved from `arena` while it is open, else from
// the process heap. `origin` says which; null when memory cannot be had.
void *allocateBlock(Arena *arena, std::size_t bytes, BlockOrigin &origin);

// Frees a block that allocateBlock gave; arena and static blocks stay.
void freeBlock(void *block, BlockOrigin origin);

} // namespace fotoloom
