/*
 * Tests the completion port as a queue shared between threads: posting order, timeouts, closing
 * while threads wait, and delivery to several consumers. Most results go through one helper that
 * bundles the return value, the error code and the outputs of a single dequeue. Invented
 * overlapped pointers serve as plain markers, and one of them tells consumers to stop. Where a
 * test depends on threads being blocked, it polls the port's waiter count instead of sleeping for
 * a guessed time.
 */
#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/kernel.h"

// In the program's namespace, so that the layer's forms of the kernel calls
// are the ones called on Windows too.
namespace fotoloom {
namespace {

struct Taken {
  BOOL ok;
  DWORD error;
  DWORD bytes;
  ULONG_PTR key;
  LPOVERLAPPED overlapped;
};

// Dequeues once and captures the outcome. The last error is read straight after the call, before
// anything else can change it.
Taken take(HANDLE port, DWORD milliseconds) {
  Taken t{};
  // A non-null start value proves that a failing call itself writes null, which the tests check.
  t.overlapped = reinterpret_cast<LPOVERLAPPED>(1);
  SetLastError(0);
  t.ok = GetQueuedCompletionStatus(port, &t.bytes, &t.key, &t.overlapped,
                                   milliseconds);
  t.error = GetLastError();
  return t;
}

// The value is only compared and never dereferenced, so any number will do.
LPOVERLAPPED fakeOverlapped(std::intptr_t value) {
  return reinterpret_cast<LPOVERLAPPED>(value);
}

TEST(CompletionPortTest, DeliversPacketsInPostingOrder) {
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
  ASSERT_NE(port, nullptr);
  for (DWORD i = 0; i < 5; ++i)
    ASSERT_TRUE(
        PostQueuedCompletionStatus(port, i, 100 + i, fakeOverlapped(1000 + i)));
  // All bits set in the byte count and key, and a negative pointer value, show that nothing is
  // truncated or treated as special on its way through the queue.
  ASSERT_TRUE(PostQueuedCompletionStatus(
      port, 0xFFFFFFFF, static_cast<ULONG_PTR>(-1), fakeOverlapped(-2)));
  for (DWORD i = 0; i < 5; ++i) {
    Taken t = take(port, 0);
    ASSERT_TRUE(t.ok);
    EXPECT_EQ(t.bytes, i);
    EXPECT_EQ(t.key, 100 + i);
    EXPECT_EQ(t.overlapped, fakeOverlapped(1000 + i));
  }
  Taken stop = take(port, 0);
  ASSERT_TRUE(stop.ok);
  EXPECT_EQ(stop.bytes, 0xFFFFFFFFu);
  EXPECT_EQ(stop.key, static_cast<ULONG_PTR>(-1));
  EXPECT_EQ(stop.overlapped, fakeOverlapped(-2));
  EXPECT_TRUE(CloseHandle(port));
}

TEST(CompletionPortTest, EmptyPortTimesOut) {
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
  Taken t = take(port, 30);
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.error, WAIT_TIMEOUT);
  EXPECT_EQ(t.overlapped, nullptr);
  CloseHandle(port);
}

TEST(CompletionPortTest, ClosingWakesWaitersWithAbandonedWait) {
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
  // Sized up front, so the references the threads write through stay valid, and each thread writes
  // only its own element.
  std::vector<Taken> results(3);
  std::vector<std::thread> waiters;
  for (auto &result : results)
    waiters.emplace_back([&, port] { result = take(port, INFINITE); });
  // A waiter is counted under the port's mutex, which it gives up only by blocking. Seeing 3
  // therefore means that all three are really waiting.
  while (platform::testing::portWaiters(port) < 3)
    std::this_thread::yield();
  ASSERT_TRUE(PostQueuedCompletionStatus(port, 1, 2, nullptr));
  // Closing discards queued packets, so the handle may be closed only after the packet has been
  // taken; otherwise no waiter would report success.
  while (platform::testing::portWaiters(port) > 2) // one has taken it
    std::this_thread::yield();
  EXPECT_TRUE(CloseHandle(port));
  for (auto &waiter : waiters)
    waiter.join();
  int delivered = 0;
  for (const Taken &t : results) {
    if (t.ok) {
      ++delivered;
      EXPECT_EQ(t.bytes, 1u);
    } else {
      EXPECT_EQ(t.error, ERROR_ABANDONED_WAIT_0);
      EXPECT_EQ(t.overlapped, nullptr);
    }
  }
  EXPECT_EQ(delivered, 1);

  // A closed port is an invalid handle from then on.
  EXPECT_EQ(take(port, 0).error, ERROR_INVALID_HANDLE);
  // The handle value is not given out again, so these calls cannot reach some newer object by
  // accident.
  EXPECT_FALSE(PostQueuedCompletionStatus(port, 0, 0, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(CompletionPortTest, EveryPacketReachesExactlyOneConsumer) {
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
  constexpr int kPackets = 4000;
  constexpr int kConsumers = 4;
  std::vector<std::vector<DWORD>> seen(kConsumers);
  std::vector<std::thread> consumers;
  for (int c = 0; c < kConsumers; ++c)
    consumers.emplace_back([&, c] {
      for (;;) {
        Taken t = take(port, INFINITE);
        // A failed wait ends the consumer as well, so an error cannot turn into an endless loop.
        if (!t.ok || t.overlapped == fakeOverlapped(-2))
          return;
        // No lock is needed: each consumer has its own list, and the lists are read only after the
        // joins.
        seen[c].push_back(t.bytes);
      }
    });
  for (int i = 0; i < kPackets; ++i)
    ASSERT_TRUE(PostQueuedCompletionStatus(port, i, 0, fakeOverlapped(8)));
  // One stop packet per consumer, since each consumer takes one and returns. Posted last, they
  // leave the queue only after all 4000 data packets.
  for (int c = 0; c < kConsumers; ++c)
    PostQueuedCompletionStatus(port, 0, 0, fakeOverlapped(-2));
  for (auto &consumer : consumers)
    consumer.join();
  std::set<DWORD> all;
  for (const auto &list : seen) {
    // Each consumer sees its packets in posting order.
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
    all.insert(list.begin(), list.end());
  }
  // Packets carry the distinct byte counts 0 to 3999, so a lost packet would make the merged set
  // smaller than 4000.
  EXPECT_EQ(all.size(), static_cast<std::size_t>(kPackets));
  CloseHandle(port);
}

TEST(CompletionPortTest, OnlyNewPortsWithoutFilesAreMade) {
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0);
  // Passing an existing port would mean associating a file with it, which is refused even without
  // a file.
  EXPECT_EQ(CreateIoCompletionPort(INVALID_HANDLE_VALUE, port, 0, 0), nullptr);
  EXPECT_EQ(CreateIoCompletionPort(nullptr, nullptr, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  // A port is not a waitable object.
  EXPECT_EQ(WaitForSingleObject(port, 0), WAIT_FAILED);
  CloseHandle(port);
}

} // namespace
} // namespace fotoloom
