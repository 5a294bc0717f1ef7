// Heaps: the process heap over malloc, private heaps as size-class free
// lists carved from large chunks, one lock per heap.
#include <malloc.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/kernel_objects_linux.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with a macro, Clang through __has_feature, so both are asked.
#define FOTOLOOM_HEAP_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FOTOLOOM_HEAP_SANITIZED 1
#endif
#endif

namespace platform::kernel {
namespace {

// Under AddressSanitizer every block is its own malloc block, so that
// overruns and uses after free inside a private heap are caught.
#ifdef FOTOLOOM_HEAP_SANITIZED
constexpr bool kEveryBlockLarge = true;
#else
constexpr bool kEveryBlockLarge = false;
#endif

constexpr std::uint32_t kHeapMagic = 0x50414548;
constexpr std::uint32_t kLiveBlock = 0x4B4F4C42;
constexpr std::uint32_t kFreeBlock = 0x45455246;
// Marks a block that is its own malloc block, in either kind of heap. It lies outside the real
// classes, 0 to 34, and must never index the free lists.
constexpr std::uint32_t kLargeClass = 0xFFFFFFFF;
// Leaves room to add the headers to a request without overflowing size_t.
constexpr std::size_t kMaxBytes = SIZE_MAX / 2;

// Precedes every block; keeps the block 16-byte aligned.
struct alignas(16) BlockHeader {
  std::uint64_t size; // bytes asked for
  // An index into the free lists, or kLargeClass.
  std::uint32_t sizeClass;
  std::uint32_t magic;
};
// headerOf and blockOf step over exactly one header, so its size decides the alignment of the
// block behind it.
static_assert(sizeof(BlockHeader) == 16);

BlockHeader *headerOf(void *block) {
  return static_cast<BlockHeader *>(block) - 1;
}
void *blockOf(BlockHeader *header) { return header + 1; }

// Clears only the bytes gained: growing from 100 to 160 clears 100 to 159, and shrinking clears
// nothing.
void zeroGrowth(void *block, std::size_t oldSize, std::size_t newSize) {
  if (newSize > oldSize)
    std::memset(static_cast<std::byte *>(block) + oldSize, 0,
                newSize - oldSize);
}

class Heap {
public:
  virtual ~Heap() { magic = 0; }
  // Running out of memory may show as null or as std::bad_alloc; HeapAlloc and HeapReAlloc turn
  // both into ERROR_NOT_ENOUGH_MEMORY. A null from reallocate leaves the old block valid.
  virtual void *allocate(std::size_t bytes, bool zero) = 0;
  virtual void *reallocate(void *block, std::size_t bytes, bool zero) = 0;
  virtual bool release(void *block) = 0;

  std::uint32_t magic = kHeapMagic;
};

// Freed blocks stay with malloc for the next allocation (process-wide, as
// the process heap is). glibc's defaults would map each block above 128 KiB
// on its own and give freed arena memory beyond a few hundred KiB back to
// the kernel, so a download that takes and frees photo-sized buffers per
// request would fault every page of them in anew each time.
constexpr int kMapAboveBytes = 4 * 1024 * 1024;
constexpr int kKeepFreeBytes = 32 * 1024 * 1024;

class ProcessHeap : public Heap {
public:
  ProcessHeap() {
    // Setting a threshold by hand also switches off glibc's own adjusting of it.
    mallopt(M_MMAP_THRESHOLD, kMapAboveBytes);
    mallopt(M_TRIM_THRESHOLD, kKeepFreeBytes);
  }

  void *allocate(std::size_t bytes, bool zero) override {
    // calloc clears the memory itself and can skip pages fresh from the kernel, which a memset
    // would touch.
    auto *header = static_cast<BlockHeader *>(
        zero ? std::calloc(1, sizeof(BlockHeader) + bytes)
             : std::malloc(sizeof(BlockHeader) + bytes));
    if (header == nullptr)
      return nullptr;
    *header = {bytes, kLargeClass, kLiveBlock};
    return blockOf(header);
  }

  void *reallocate(void *block, std::size_t bytes, bool zero) override {
    BlockHeader *header = headerOf(block);
    // Read before realloc, which may free the old header.
    const std::size_t oldSize = header->size;
    auto *moved = static_cast<BlockHeader *>(
        std::realloc(header, sizeof(BlockHeader) + bytes));
    if (moved == nullptr)
      return nullptr;
    moved->size = bytes;
    if (zero)
      zeroGrowth(blockOf(moved), oldSize, bytes);
    return blockOf(moved);
  }

  bool release(void *block) override {
    BlockHeader *header = headerOf(block);
    header->magic = kFreeBlock;
    std::free(header);
    return true;
  }
};

// Serves requests of up to 4096 bytes from per-class free lists, then from the current chunk;
// larger ones get a malloc block of their own, linked into large_. A freed small block goes back
// to the list of its class, and chunks are given up only with the heap.
class PrivateHeap : public Heap {
public:
  PrivateHeap() = default;
  PrivateHeap(const PrivateHeap &) = delete;
  PrivateHeap &operator=(const PrivateHeap &) = delete;

  // Frees the large blocks still allocated; the chunks go with chunks_. The next link is read
  // before its entry is freed.
  ~PrivateHeap() override {
    for (Links *link = large_.next; link != &large_;) {
      Links *next = link->next;
      std::free(link);
      link = next;
    }
  }

  void *allocate(std::size_t bytes, bool zero) override {
    void *block = bytes > kMaxSmall || kEveryBlockLarge ? allocateLarge(bytes)
                                                        : allocateSmall(bytes);
    // A reused slot still holds old data, including the free-list pointer in its first bytes. The
    // block already belongs to this caller alone, so it is cleared outside the lock.
    if (block != nullptr && zero)
      std::memset(block, 0, bytes);
    return block;
  }

  void *reallocate(void *block, std::size_t bytes, bool zero) override {
    BlockHeader *header = headerOf(block);
    const std::size_t oldSize = header->size;
    void *result = nullptr;
    // A small block stays put while the new size fits its slot. 20 bytes sit in a 32-byte slot, so
    // growing to 30 only changes the size, while 40 moves the block to a 48-byte slot. Shrinking a
    // small block never moves it.
    if (header->sizeClass != kLargeClass &&
        bytes <= capacity(header->sizeClass)) {
      header->size = bytes;
      result = block;
    } else if (header->sizeClass == kLargeClass &&
               (bytes > kMaxSmall || kEveryBlockLarge)) {
      result = reallocateLarge(block, bytes);
    } else {
      // The block crosses between small and large or outgrows its class. No zeroing is asked for
      // here, as the growth is cleared below for all cases; on failure the old block stays
      // allocated.
      result = allocate(bytes, false);
      if (result == nullptr)
        return nullptr;
      std::memcpy(result, block, std::min(oldSize, bytes));
      release(block);
    }
    if (result != nullptr && zero)
      zeroGrowth(result, oldSize, bytes);
    return result;
  }

  bool release(void *block) override {
    BlockHeader *header = headerOf(block);
    header->magic = kFreeBlock;
    if (header->sizeClass == kLargeClass) {
      // Only the unlinking needs the lock; free runs after it is let go.
      Links *link = linksOf(header);
      {
        std::lock_guard lock(mutex_);
        unlink(link);
      }
      std::free(link);
      return true;
    }
    // A free slot stores the pointer to the next one in its own first bytes, which fits because
    // the smallest slot holds 16. The last block freed is the first reused.
    std::lock_guard lock(mutex_);
    *static_cast<void **>(block) = freeLists_[header->sizeClass];
    freeLists_[header->sizeClass] = block;
    return true;
  }

private:
  // Large blocks are doubly linked so that destroying the heap finds them.
  struct alignas(16) Links {
    Links *previous;
    Links *next;
  };
  // Keeps the header and the block behind the links on 16-byte boundaries.
  static_assert(sizeof(Links) == 16);

  // Size classes: 16-byte steps up to 512, then 1024, 2048 and 4096.
  static constexpr std::size_t kStepClasses = 32;
  static constexpr std::size_t kClassCount = kStepClasses + 3;
  static constexpr std::size_t kMaxSmall = 4096;
  static constexpr std::size_t kFirstChunk = 64 * 1024;
  static constexpr std::size_t kLargestChunk = 1024 * 1024;

  // Bytes a slot of the class holds: class 0 gives 16, class 31 gives 512, class 32 gives 1024 and
  // class 34 gives 4096.
  static std::size_t capacity(std::uint32_t sizeClass) {
    return sizeClass < kStepClasses
               ? 16 * (sizeClass + 1)
               : std::size_t{1024} << (sizeClass - kStepClasses);
  }

  // The smallest class that holds the request: 0 to 16 bytes give class 0, 17 gives 1, 512 gives
  // 31, 513 gives 32 and 2049 gives 34. The caller keeps bytes within kMaxSmall.
  static std::uint32_t classFor(std::size_t bytes) {
    if (bytes <= 16 * kStepClasses)
      return bytes == 0 ? 0 : static_cast<std::uint32_t>((bytes + 15) / 16 - 1);
    if (bytes <= 1024)
      return kStepClasses;
    return bytes <= 2048 ? kStepClasses + 1 : kStepClasses + 2;
  }

  // Valid only for large blocks of a PrivateHeap; small slots and process-heap blocks have no
  // links in front.
  static Links *linksOf(BlockHeader *header) {
    return reinterpret_cast<Links *>(header) - 1;
  }

  // The caller holds mutex_. The list is a ring through large_, so neither link nor unlink has to
  // test for an end.
  void link(Links *entry) {
    entry->previous = &large_;
    entry->next = large_.next;
    large_.next->previous = entry;
    large_.next = entry;
  }

  static void unlink(Links *entry) {
    entry->previous->next = entry->next;
    entry->next->previous = entry->previous;
  }

  // The malloc block holds the links, the header and then the caller's bytes, which start 32 bytes
  // in.
  void *allocateLarge(std::size_t bytes) {
    auto *entry = static_cast<Links *>(
        std::malloc(sizeof(Links) + sizeof(BlockHeader) + bytes));
    if (entry == nullptr)
      return nullptr;
    auto *header = reinterpret_cast<BlockHeader *>(entry + 1);
    *header = {bytes, kLargeClass, kLiveBlock};
    std::lock_guard lock(mutex_);
    link(entry);
    return blockOf(header);
  }

  void *reallocateLarge(void *block, std::size_t bytes) {
    Links *entry = linksOf(headerOf(block));
    std::lock_guard lock(mutex_);
    // realloc may move the entry and free the old place, which its neighbours would still point
    // to; it is therefore taken out first and linked again at whichever address it ends up.
    unlink(entry);
    auto *moved = static_cast<Links *>(
        std::realloc(entry, sizeof(Links) + sizeof(BlockHeader) + bytes));
    if (moved == nullptr) {
      // A failed realloc leaves the old block as it was, so it returns to the list.
      link(entry);
      return nullptr;
    }
    link(moved);
    auto *header = reinterpret_cast<BlockHeader *>(moved + 1);
    header->size = bytes;
    return blockOf(header);
  }

  void *allocateSmall(std::size_t bytes) {
    const std::uint32_t sizeClass = classFor(bytes);
    std::lock_guard lock(mutex_);
    void *block = freeLists_[sizeClass];
    if (block != nullptr) {
      freeLists_[sizeClass] = *static_cast<void **>(block);
    } else {
      // A request for 20 bytes takes 16 for the header and 32 for its class, 48 in all. Slots are
      // multiples of 16, which keeps the following ones aligned.
      const std::size_t slot = sizeof(BlockHeader) + capacity(sizeClass);
      // Both pointers start null, so the first request gets a chunk here too. The unused tail of
      // the previous chunk stays unused until the heap is destroyed.
      if (static_cast<std::size_t>(chunkEnd_ - chunkNext_) < slot) {
        auto chunk = std::make_unique_for_overwrite<std::byte[]>(chunkSize_);
        chunkNext_ = chunk.get();
        chunkEnd_ = chunkNext_ + chunkSize_;
        chunks_.push_back(std::move(chunk));
        // Chunks grow from 64 KiB by doubling up to 1 MiB; even the first holds many of the
        // largest slots.
        chunkSize_ = std::min(chunkSize_ * 2, kLargestChunk);
      }
      block = blockOf(reinterpret_cast<BlockHeader *>(chunkNext_));
      chunkNext_ += slot;
    }
    *headerOf(block) = {bytes, sizeClass, kLiveBlock};
    return block;
  }

  std::mutex mutex_;
  // All guarded by mutex_.
  std::array<void *, kClassCount> freeLists_{};
  std::vector<std::unique_ptr<std::byte[]>> chunks_;
  std::byte *chunkNext_ = nullptr;
  std::byte *chunkEnd_ = nullptr;
  std::size_t chunkSize_ = kFirstChunk;
  // Head of the ring, pointing to itself when no large block exists. Entries hold its address, so
  // the heap must not be copied or moved.
  Links large_{&large_, &large_};
};

struct HeapRegistry {
  std::mutex mutex;
  // Owns the private heaps. The process heap is not entered, so HeapDestroy refuses it.
  std::unordered_map<Heap *, std::unique_ptr<PrivateHeap>> heaps;
};

HeapRegistry &heapRegistry() {
  static NoDestructor<HeapRegistry> registry;
  return *registry;
}

ProcessHeap &processHeap() {
  static NoDestructor<ProcessHeap> heap;
  return *heap;
}

// Reads the mark through the handle, so the handle must be null or point to readable memory.
Heap *heapOf(HANDLE handle) {
  auto *heap = static_cast<Heap *>(handle);
  if (heap == nullptr || heap->magic != kHeapMagic) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  return heap;
}

// Looks at the header in front of the block, so the pointer must be one that a heap here handed
// out.
bool liveBlock(void *block) {
  if (headerOf(block)->magic == kLiveBlock)
    return true;
  SetLastError(ERROR_INVALID_PARAMETER);
  return false;
}

} // namespace
} // namespace platform::kernel

using namespace platform::kernel;

// Converted to Heap * before it becomes a HANDLE, because heapOf casts the handle back to that
// type.
HANDLE GetProcessHeap() { return static_cast<Heap *>(&processHeap()); }

HANDLE HeapCreate(DWORD, SIZE_T, SIZE_T) {
  try {
    auto heap = std::make_unique<PrivateHeap>();
    Heap *handle = heap.get();
    HeapRegistry &registry = heapRegistry();
    std::lock_guard lock(registry.mutex);
    registry.heaps.emplace(handle, std::move(heap));
    return handle;
  } catch (const std::bad_alloc &) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
}

BOOL HeapDestroy(HANDLE handle) {
  // Declared outside the inner scope so that freeing the blocks happens after the registry's lock
  // is released.
  std::unique_ptr<PrivateHeap> heap;
  {
    HeapRegistry &registry = heapRegistry();
    std::lock_guard lock(registry.mutex);
    // The handle is looked up by address and not dereferenced, so an unknown one is simply not
    // found.
    auto it = registry.heaps.find(static_cast<Heap *>(handle));
    if (it == registry.heaps.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    heap = std::move(it->second);
    registry.heaps.erase(it);
  }
  return TRUE; // the blocks go with `heap`
}

LPVOID HeapAlloc(HANDLE handle, DWORD flags, SIZE_T bytes) {
  Heap *heap = heapOf(handle);
  if (heap == nullptr)
    return nullptr;
  void *block = nullptr;
  try {
    // A larger request leaves block null and is reported as out of memory.
    if (bytes <= kMaxBytes)
      block = heap->allocate(bytes, (flags & HEAP_ZERO_MEMORY) != 0);
  } catch (const std::bad_alloc &) {
  }
  if (block == nullptr)
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

LPVOID HeapReAlloc(HANDLE handle, DWORD flags, LPVOID block, SIZE_T bytes) {
  Heap *heap = heapOf(handle);
  if (heap == nullptr)
    return nullptr;
  // Unlike HeapFree, which accepts a null block, this needs an existing one.
  if (block == nullptr || !liveBlock(block)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  void *moved = nullptr;
  try {
    if (bytes <= kMaxBytes)
      moved = heap->reallocate(block, bytes, (flags & HEAP_ZERO_MEMORY) != 0);
  } catch (const std::bad_alloc &) {
  }
  // The old block is still allocated after this failure, and the caller still has to free it.
  if (moved == nullptr)
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return moved;
}

BOOL HeapFree(HANDLE handle, DWORD, LPVOID block) {
  Heap *heap = heapOf(handle);
  if (heap == nullptr)
    return FALSE;
  if (block == nullptr)
    return TRUE;
  if (!liveBlock(block))
    return FALSE;
  return heap->release(block) ? TRUE : FALSE;
}
