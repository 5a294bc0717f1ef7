/*
 * Tests the heap calls on both the process heap and freshly created private heaps. The
 * parameterised fixture supplies the heap, so each of its tests runs once per kind, and a private
 * heap is destroyed again after the test. Blocks are filled with a known byte pattern and then
 * resized, reused or freed, so that lost content or missing zero-filling shows up as a wrong byte.
 * The remaining tests create their own heaps to check destruction and refused handles.
 */
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel.h"

namespace {

// A size of 0 yields true without reading the block, which lets the zero-size cases below use the
// same check.
bool allBytesAre(const void *block, std::size_t size, std::uint8_t value) {
  const auto *bytes = static_cast<const std::uint8_t *>(block);
  for (std::size_t i = 0; i < size; ++i)
    if (bytes[i] != value)
      return false;
  return true;
}

class HeapTest : public ::testing::TestWithParam<bool> {
protected:
  void SetUp() override {
    heap_ = GetParam() ? HeapCreate(0, 0, 0) : GetProcessHeap();
    ASSERT_NE(heap_, nullptr);
  }
  void TearDown() override {
    // Only a private heap belongs to the test; HeapDestroy refuses the process heap, as
    // BadHandlesAndBlocksAreRefused checks.
    if (GetParam()) {
      EXPECT_TRUE(HeapDestroy(heap_));
    }
  }
  HANDLE heap_ = nullptr;
};

TEST_P(HeapTest, ZeroFillsAndKeepsContentAcrossSizes) {
  // Sizes cross every size class boundary and the large-block limit.
  for (SIZE_T size :
       {0u, 1u, 15u, 16u, 17u, 512u, 513u, 1024u, 4096u, 4097u, 70000u}) {
    SCOPED_TRACE(size);
    void *block = HeapAlloc(heap_, HEAP_ZERO_MEMORY, size);
    // Size 0 must also give a real block, not null.
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 16, 0u);
    EXPECT_TRUE(allBytesAre(block, size, 0));
    // A nonzero pattern tells kept content apart from zero-filled growth in the checks after the
    // reallocation.
    std::memset(block, 0xAB, size);

    // Growth is zero-filled with the flag and the old content kept.
    const SIZE_T grown = size * 3 + 40;
    // The new size always exceeds the old one, even from 0: 0 grows to 40, 16 to 88 and 70000 to
    // 210040.
    void *moved = HeapReAlloc(heap_, HEAP_ZERO_MEMORY, block, grown);
    ASSERT_NE(moved, nullptr);
    EXPECT_TRUE(allBytesAre(moved, size, 0xAB));
    EXPECT_TRUE(allBytesAre(static_cast<std::uint8_t *>(moved) + size,
                            grown - size, 0));

    // Shrinking keeps the prefix.
    void *shrunk = HeapReAlloc(heap_, 0, moved, size / 2);
    // Sizes 0 and 1 both shrink to 0 here, and that must return a block rather than free it and
    // return null.
    ASSERT_NE(shrunk, nullptr);
    EXPECT_TRUE(allBytesAre(shrunk, size / 2, 0xAB));
    EXPECT_TRUE(HeapFree(heap_, 0, shrunk));
  }
}

TEST_P(HeapTest, ReusedBlocksAreZeroedAgainWhenAsked) {
  void *first = HeapAlloc(heap_, 0, 40);
  ASSERT_NE(first, nullptr);
  // Dirties the block before it is freed, so that a reused block handed out without clearing would
  // fail the check on the second allocation.
  std::memset(first, 0xFF, 40);
  ASSERT_TRUE(HeapFree(heap_, 0, first));
  void *second = HeapAlloc(heap_, HEAP_ZERO_MEMORY, 40);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(allBytesAre(second, 40, 0));
  // In-place growth within a block's capacity must zero too.
  std::memset(second, 0xFF, 40);
  void *grown = HeapReAlloc(heap_, HEAP_ZERO_MEMORY, second, 44);
  ASSERT_NE(grown, nullptr);
  // Only bytes 40 to 43 are new; the first 40 still hold 0xFF and are not part of the zero check.
  EXPECT_TRUE(allBytesAre(static_cast<std::uint8_t *>(grown) + 40, 4, 0));
  EXPECT_TRUE(HeapFree(heap_, 0, grown));
}

TEST_P(HeapTest, FreeingNullSucceedsAndReallocatingNullFails) {
  EXPECT_TRUE(HeapFree(heap_, 0, nullptr));
  EXPECT_EQ(HeapReAlloc(heap_, 0, nullptr, 10), nullptr);
}

TEST_P(HeapTest, ManyThreadsAllocateAndFreeAtOnce) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([this, t] {
      std::vector<std::uint8_t *> blocks;
      for (int i = 0; i < 2000; ++i) {
        // Sizes stay within 1 to 600 and differ between threads: i = 1 gives 38 for thread 0 and
        // 45 for thread 7.
        const SIZE_T size = 1 + (i * 37 + t) % 600;
        auto *block = static_cast<std::uint8_t *>(HeapAlloc(heap_, 0, size));
        ASSERT_NE(block, nullptr);
        // Each thread writes its own number, so a block handed to two threads at once can be seen
        // as a foreign byte.
        std::memset(block, t, size);
        blocks.push_back(block);
        // Frees the oldest block on every third round, so frees mix with allocations. That is 667
        // of the 2000 blocks; the other 1333 are freed after the loop.
        if (i % 3 == 0) {
          EXPECT_TRUE(
              allBytesAre(blocks.front(), 1, static_cast<std::uint8_t>(t)));
          HeapFree(heap_, 0, blocks.front());
          blocks.erase(blocks.begin());
        }
      }
      for (auto *block : blocks)
        EXPECT_TRUE(HeapFree(heap_, 0, block));
    });
  }
  for (auto &thread : threads)
    thread.join();
}

INSTANTIATE_TEST_SUITE_P(ProcessAndPrivate, HeapTest, ::testing::Bool(),
                         [](const auto &info) {
                           return info.param ? "Private" : "Process";
                         });

TEST(PrivateHeapTest, DestroyReleasesBlocksStillAllocated) {
  // Run under LeakSanitizer: any block left behind by HeapDestroy leaks.
  for (int round = 0; round < 3; ++round) {
    HANDLE heap = HeapCreate(0, 0, 0);
    ASSERT_NE(heap, nullptr);
    // The blocks are deliberately not freed, since releasing them is the job of HeapDestroy. The
    // sizes run from small to well past 70000 bytes.
    for (SIZE_T size : {8u, 300u, 5000u, 100000u})
      ASSERT_NE(HeapAlloc(heap, 0, size), nullptr);
    EXPECT_TRUE(HeapDestroy(heap));
  }
}

TEST(PrivateHeapTest, BadHandlesAndBlocksAreRefused) {
  EXPECT_FALSE(HeapDestroy(GetProcessHeap()));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(HeapDestroy(nullptr));
  EXPECT_EQ(HeapAlloc(nullptr, 0, 8), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  HANDLE heap = HeapCreate(0, 0, 0);
  ASSERT_NE(heap, nullptr);
  EXPECT_TRUE(HeapDestroy(heap));
  // A second destroy of the same handle must fail rather than touch the heap again.
  EXPECT_FALSE(HeapDestroy(heap));
}

} // namespace
