#include "json/arena.h"

#include <algorithm>
#include <memory>
#include <mutex>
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

// Chunk sizes. A small scan gets one chunk of its own size; larger ones use
// standard chunks, which are recycled through a process-wide cache so that
// memory a scan just gave back is reused instead of being returned to the
// system and faulted in again by the next scan. A block too big for a
// standard chunk gets a dedicated one.
constexpr std::size_t kMinChunkBytes = 4 * 1024;
constexpr std::size_t kStandardChunkBytes = 1024 * 1024;
constexpr std::size_t kDedicatedBlockBytes = kStandardChunkBytes / 8;
constexpr std::size_t kCachedChunks = 32;

HANDLE processHeap() {
  static const HANDLE heap = GetProcessHeap();
  return heap;
}

std::size_t roundUp8(std::size_t bytes) {
  return (bytes + 7) & ~std::size_t{7};
}

// Standard chunks not in use, at most kCachedChunks of them. Never
// destroyed: arenas may be released during exit.
class ChunkCache {
public:
  static ChunkCache &instance() {
    alignas(ChunkCache) static unsigned char storage[sizeof(ChunkCache)];
    static ChunkCache *cache = new (storage) ChunkCache();
    return *cache;
  }

  void *take() {
    {
      std::lock_guard lock(mutex_);
      if (count_ > 0)
        return chunks_[--count_];
    }
    return HeapAlloc(processHeap(), 0, kStandardChunkBytes);
  }

  void give(void *chunk) {
    {
      std::lock_guard lock(mutex_);
      if (count_ < kCachedChunks) {
        chunks_[count_++] = chunk;
        return;
      }
    }
    HeapFree(processHeap(), 0, chunk);
  }

private:
  std::mutex mutex_;
  // Guarded by mutex_.
  void *chunks_[kCachedChunks] = {};
  std::size_t count_ = 0;
};

} // namespace

// Storage follows the header, which keeps it 16-aligned.
struct alignas(16) Arena::Chunk {
  Chunk *next;
  // Usable bytes after the header; kStandardChunkBytes - sizeof(Chunk) for a
  // standard chunk.
  std::size_t bytes;
  bool standard;
};

Arena *Arena::open(std::size_t sizeHint) {
  void *storage = HeapAlloc(processHeap(), 0, sizeof(Arena));
  if (storage == nullptr)
    return nullptr;
  Arena *arena = new (storage) Arena();
  arena->nextChunkBytes_ =
      kChunkPerBlock ? 0 : std::max(roundUp8(sizeHint), kMinChunkBytes);
  return arena;
}

Arena::~Arena() {
  for (Chunk *chunk = chunks_; chunk != nullptr;) {
    Chunk *next = chunk->next;
    if (chunk->standard)
      ChunkCache::instance().give(chunk);
    else
      HeapFree(processHeap(), 0, chunk);
    chunk = next;
  }
}

void Arena::destroy(Arena *arena) {
  arena->~Arena();
  HeapFree(processHeap(), 0, arena);
}

void *Arena::takeFromNewChunk(std::size_t bytes) {
  const bool dedicated = kChunkPerBlock || bytes > kDedicatedBlockBytes;
  const bool standard =
      !dedicated && nextChunkBytes_ + sizeof(Chunk) >= kStandardChunkBytes;
  const std::size_t chunkBytes = dedicated ? bytes
                                 : standard
                                     ? kStandardChunkBytes - sizeof(Chunk)
                                     : nextChunkBytes_;
  auto *chunk = static_cast<Chunk *>(
      standard ? ChunkCache::instance().take()
               : HeapAlloc(processHeap(), 0, sizeof(Chunk) + chunkBytes));
  if (chunk == nullptr)
    return nullptr;
  chunk->next = chunks_;
  chunk->bytes = chunkBytes;
  chunk->standard = standard;
  chunks_ = chunk;
  auto *block = reinterpret_cast<std::byte *>(chunk + 1);
  if (dedicated)
    return block;
  cursor_ = block + bytes;
  end_ = block + chunkBytes;
  // After a small first chunk, every further one is standard.
  nextChunkBytes_ = kStandardChunkBytes;
  return block;
}

void Arena::nodesFreed(std::int64_t count) {
  if (open_) {
    liveWhileOpen_ -= count;
    return;
  }
  if (holds_.fetch_sub(count, std::memory_order_acq_rel) == count)
    destroy(this);
}

bool Arena::seal() {
  open_ = false;
  cursor_ = end_ = nullptr;
  if (liveWhileOpen_ == 0) {
    destroy(this);
    return false;
  }
  holds_.store(liveWhileOpen_ + 1, std::memory_order_release);
  return true;
}

void *allocateFromHeap(std::size_t bytes) {
  return HeapAlloc(processHeap(), 0, bytes);
}

void freeBlock(void *block, BlockOrigin origin) {
  if (block != nullptr && origin == BlockOrigin::Heap)
    HeapFree(processHeap(), 0, block);
}

} // namespace fotoloom
