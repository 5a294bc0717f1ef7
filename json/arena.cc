#include "json/arena.h"

#include <algorithm>
#include <memory>
#include <new>

#include "platform/kernel.h"

#if defined(__SANITIZE_ADDRESS__)
#define FOTOLOOM_JSON_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FOTOLOOM_JSON_SANITIZED 1
#endif
#endif

namespace fotoloom {
namespace {

// Under AddressSanitizer every block is a chunk of its own, so that an
// overrun of one node's storage is caught instead of landing in the next.
#ifdef FOTOLOOM_JSON_SANITIZED
constexpr bool kChunkPerBlock = true;
#else
constexpr bool kChunkPerBlock = false;
#endif

constexpr std::size_t kMinChunkBytes = 4 * 1024;
constexpr std::size_t kMaxChunkBytes = 64 * 1024 * 1024;

HANDLE processHeap() {
  static const HANDLE heap = GetProcessHeap();
  return heap;
}

std::size_t roundUp8(std::size_t bytes) {
  return (bytes + 7) & ~std::size_t{7};
}

} // namespace

// Storage follows the header, 16-aligned because the header is 16 bytes.
struct Arena::Chunk {
  Chunk *next;
  std::size_t bytes;
};

Arena *Arena::open(std::size_t sizeHint) {
  void *storage = HeapAlloc(processHeap(), 0, sizeof(Arena));
  if (storage == nullptr)
    return nullptr;
  Arena *arena = new (storage) Arena();
  arena->nextChunkBytes_ =
      kChunkPerBlock
          ? 0
          : std::clamp(roundUp8(sizeHint), kMinChunkBytes, kMaxChunkBytes);
  return arena;
}

Arena::~Arena() {
  for (Chunk *chunk = chunks_; chunk != nullptr;) {
    Chunk *next = chunk->next;
    HeapFree(processHeap(), 0, chunk);
    chunk = next;
  }
}

void Arena::destroy(Arena *arena) {
  arena->~Arena();
  HeapFree(processHeap(), 0, arena);
}

void *Arena::take(std::size_t bytes) {
  bytes = roundUp8(bytes);
  if (static_cast<std::size_t>(end_ - cursor_) < bytes) {
    const std::size_t chunkBytes = std::max(bytes, nextChunkBytes_);
    auto *chunk = static_cast<Chunk *>(
        HeapAlloc(processHeap(), 0, sizeof(Chunk) + chunkBytes));
    if (chunk == nullptr)
      return nullptr;
    chunk->next = chunks_;
    chunk->bytes = chunkBytes;
    chunks_ = chunk;
    cursor_ = reinterpret_cast<std::byte *>(chunk + 1);
    end_ = cursor_ + chunkBytes;
    if (!kChunkPerBlock)
      nextChunkBytes_ = std::min(nextChunkBytes_ * 2, kMaxChunkBytes);
  }
  void *block = cursor_;
  cursor_ += bytes;
  return block;
}

void Arena::nodeFreed() {
  if (open_) {
    --liveWhileOpen_;
    return;
  }
  if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1)
    destroy(this);
}

void Arena::seal() {
  open_ = false;
  cursor_ = end_ = nullptr;
  if (liveWhileOpen_ == 0) {
    destroy(this);
    return;
  }
  live_.store(liveWhileOpen_, std::memory_order_release);
}

void *allocateBlock(Arena *arena, std::size_t bytes, BlockOrigin &origin) {
  if (arena != nullptr && arena->isOpen()) {
    origin = BlockOrigin::Arena;
    return arena->take(bytes);
  }
  origin = BlockOrigin::Heap;
  return HeapAlloc(processHeap(), 0, bytes);
}

void freeBlock(void *block, BlockOrigin origin) {
  if (block != nullptr && origin == BlockOrigin::Heap)
    HeapFree(processHeap(), 0, block);
}

} // namespace fotoloom
