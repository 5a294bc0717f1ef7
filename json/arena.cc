#include "json/arena.h"

#include <algorithm>
#include <iterator>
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
// chunks of a few fixed sizes, which are recycled through a process-wide
// cache so that memory a scan just gave back is reused instead of being
// returned to the system and faulted in again by the next scan. A block too
// big for a standard chunk gets a dedicated one.
constexpr std::size_t kMinChunkBytes = 4 * 1024;
constexpr std::size_t kStandardChunkBytes = 1024 * 1024;
constexpr std::size_t kDedicatedBlockBytes = kStandardChunkBytes / 8;
// The cached sizes, headers included, the standard one last, and how many
// of each the cache keeps.
constexpr std::size_t kClassBytes[] = {
    64 * 1024,  128 * 1024, 192 * 1024, 256 * 1024,
    384 * 1024, 512 * 1024, 768 * 1024, kStandardChunkBytes};
constexpr std::size_t kClasses = std::size(kClassBytes);
constexpr std::size_t kStandardClass = kClasses - 1;
constexpr std::size_t kCachedChunks[kClasses] = {4, 4, 4, 4, 4, 4, 4, 32};
constexpr std::size_t kMostCachedChunks = 32;
// Marks a chunk that is not cached.
constexpr std::uint8_t kNoClass = 0xFF;

HANDLE processHeap() {
  static const HANDLE heap = GetProcessHeap();
  return heap;
}

std::size_t roundUp8(std::size_t bytes) {
  return (bytes + 7) & ~std::size_t{7};
}

// Chunks of the cached sizes not in use, at most kCachedChunks of each.
// Never destroyed: arenas may be released during exit.
class ChunkCache {
public:
  static ChunkCache &instance() {
    alignas(ChunkCache) static unsigned char storage[sizeof(ChunkCache)];
    static ChunkCache *cache = new (storage) ChunkCache();
    return *cache;
  }

  void *take(std::size_t sizeClass) {
    {
      std::lock_guard lock(mutex_);
      if (count_[sizeClass] > 0)
        return chunks_[sizeClass][--count_[sizeClass]];
    }
    return HeapAlloc(processHeap(), 0, kClassBytes[sizeClass]);
  }

  void give(void *chunk, std::size_t sizeClass) {
    {
      std::lock_guard lock(mutex_);
      if (count_[sizeClass] < kCachedChunks[sizeClass]) {
        chunks_[sizeClass][count_[sizeClass]++] = chunk;
        return;
      }
    }
    HeapFree(processHeap(), 0, chunk);
  }

private:
  std::mutex mutex_;
  // Guarded by mutex_.
  void *chunks_[kClasses][kMostCachedChunks] = {};
  std::size_t count_[kClasses] = {};
};

} // namespace

// Storage follows the header, which keeps it 16-aligned.
struct alignas(16) Arena::Chunk {
  Chunk *next;
  // Usable bytes after the header; kClassBytes[sizeClass] - sizeof(Chunk)
  // for a cached size.
  std::size_t bytes;
  std::uint8_t sizeClass;
};

Arena *Arena::open(std::size_t sizeHint, std::size_t work) {
  void *storage = HeapAlloc(processHeap(), 0, sizeof(Arena));
  if (storage == nullptr)
    return nullptr;
  Arena *arena = new (storage) Arena();
  arena->nextChunkBytes_ =
      kChunkPerBlock ? 0 : std::max(roundUp8(sizeHint), kMinChunkBytes);
  arena->work_ = work;
  return arena;
}

Arena::~Arena() {
  for (Chunk *chunk = chunks_; chunk != nullptr;) {
    Chunk *next = chunk->next;
    if (chunk->sizeClass != kNoClass)
      ChunkCache::instance().give(chunk, chunk->sizeClass);
    else
      HeapFree(processHeap(), 0, chunk);
    chunk = next;
  }
}

void Arena::destroy(Arena *arena) {
  arena->~Arena();
  HeapFree(processHeap(), 0, arena);
}

std::size_t Arena::reservedBytes() const {
  std::size_t bytes = 0;
  for (const Chunk *chunk = chunks_; chunk != nullptr; chunk = chunk->next)
    bytes += chunk->bytes;
  return bytes;
}

std::size_t Arena::nextChunkClass(std::size_t bytes) const {
  std::size_t want = nextChunkBytes_;
  if (currentBytes_ != 0 && work_ > done_ && done_ > 0) {
    // Half of what the rest of the work needs at the rate so far: the
    // chunks shrink towards the end, where an estimate is least sure, so
    // that the last one is small whatever the document's unevenness.
    const std::size_t used = filledBytes_ + currentBytes_;
    const double rest = static_cast<double>(used) *
                        static_cast<double>(work_ - done_) /
                        static_cast<double>(done_);
    want = std::min(static_cast<std::size_t>(rest / 2), kStandardChunkBytes) +
           bytes;
  }
  for (std::size_t c = 0; c < kStandardClass; ++c)
    if (want + sizeof(Chunk) <= kClassBytes[c])
      return c;
  return kStandardClass;
}

void *Arena::takeFromNewChunk(std::size_t bytes) {
  const bool dedicated = kChunkPerBlock || bytes > kDedicatedBlockBytes;
  // The first chunk of a small scan is its own size.
  const bool own = !dedicated && currentBytes_ == 0 &&
                   nextChunkBytes_ + sizeof(Chunk) < kStandardChunkBytes;
  const std::size_t sizeClass =
      dedicated || own ? kNoClass : nextChunkClass(bytes);
  const std::size_t chunkBytes = dedicated ? bytes
                                 : own     ? nextChunkBytes_
                                       : kClassBytes[sizeClass] - sizeof(Chunk);
  auto *chunk = static_cast<Chunk *>(
      sizeClass != kNoClass
          ? ChunkCache::instance().take(sizeClass)
          : HeapAlloc(processHeap(), 0, sizeof(Chunk) + chunkBytes));
  if (chunk == nullptr)
    return nullptr;
  auto *block = reinterpret_cast<std::byte *>(chunk + 1);
  chunk->next = chunks_;
  chunk->bytes = chunkBytes;
  chunk->sizeClass = static_cast<std::uint8_t>(sizeClass);
  chunks_ = chunk;
  if (dedicated) {
    filledBytes_ += chunkBytes;
    return block;
  }
  filledBytes_ += currentBytes_;
  currentBytes_ = chunkBytes;
  cursor_ = block + bytes;
  end_ = block + chunkBytes;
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
