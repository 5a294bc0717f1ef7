/*
 * Tests events, mutexes, handle errors, the tick count and the interlocked operations through the
 * public calls. Mutex ownership belongs to a thread, so those tests start short-lived threads to
 * see the mutex from outside and join each before going on. Waits with a timeout of 0 serve as
 * probes: they report the current state without blocking, though a successful probe also consumes
 * an automatic event or takes the mutex.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/kernel.h"
#include "platform/kernel_test_handle.h"

// In the program's namespace, so that the layer's forms of the kernel calls
// are the ones called on Windows too.
namespace fotoloom {
namespace {

using Clock = std::chrono::steady_clock;

using platform::testing::Handle;

TEST(EventTest, AutoResetReleasesOneWaitAndManualResetStays) {
  // Created already set, so the first wait succeeds and resets it, and the second finds nothing.
  Handle autoEvent(CreateEventA(nullptr, FALSE, TRUE, nullptr));
  ASSERT_NE(autoEvent.value, nullptr);
  EXPECT_EQ(WaitForSingleObject(autoEvent.value, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEvent.value, 0), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(autoEvent.value));
  EXPECT_TRUE(ResetEvent(autoEvent.value));
  EXPECT_EQ(WaitForSingleObject(autoEvent.value, 0), WAIT_TIMEOUT);

  Handle manual(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  EXPECT_EQ(WaitForSingleObject(manual.value, 10), WAIT_TIMEOUT);
  EXPECT_TRUE(SetEvent(manual.value));
  EXPECT_EQ(WaitForSingleObject(manual.value, 0), WAIT_OBJECT_0);
  // Safe to wait without limit here, because the earlier successful wait left the manual event
  // set.
  EXPECT_EQ(WaitForSingleObject(manual.value, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(ResetEvent(manual.value));
  EXPECT_EQ(WaitForSingleObject(manual.value, 0), WAIT_TIMEOUT);
}

TEST(EventTest, SetEventWakesWaitingThreads) {
  Handle autoEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr));
  std::atomic<int> woken{0};
  std::thread first([&] {
    if (WaitForSingleObject(autoEvent.value, INFINITE) == WAIT_OBJECT_0)
      ++woken;
  });
  std::thread second([&] {
    if (WaitForSingleObject(autoEvent.value, INFINITE) == WAIT_OBJECT_0)
      ++woken;
  });
  // Each set releases exactly one waiter, so two waiters need two sets that
  // each find the event reset again.
  int sets = 0;
  while (woken.load() < 2) {
    // A timeout means the event is reset and may be set again. If the probe succeeds instead, this
    // thread has taken the signal from the waiters, and the next round sets it anew.
    if (WaitForSingleObject(autoEvent.value, 0) == WAIT_TIMEOUT) {
      SetEvent(autoEvent.value);
      ++sets;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Bounds the loop if a waiter never wakes: with 5 ms per round, 2000 sets take at least 10
    // seconds.
    ASSERT_LT(sets, 2000);
  }
  first.join();
  second.join();
  EXPECT_EQ(woken.load(), 2);
}

TEST(EventTest, TimedWaitLastsAboutItsTime) {
  Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  // Taken before the wait begins, so the measured span covers all of it; an early return would
  // fall below 50 ms.
  const auto start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(event.value, 50), WAIT_TIMEOUT);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50));
}

TEST(MutexTest, RecursiveAndOwnedByTheWaitingThread) {
  Handle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  ASSERT_NE(mutex.value, nullptr);
  // Nobody owns a new mutex yet, so releasing it must fail.
  EXPECT_FALSE(ReleaseMutex(mutex.value));
  EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);

  // The two waits bring the count to 2, so two releases are needed later.
  EXPECT_EQ(WaitForSingleObject(mutex.value, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(mutex.value, 0), WAIT_OBJECT_0);

  // Another thread can neither take nor release it.
  std::thread other([&] {
    EXPECT_EQ(WaitForSingleObject(mutex.value, 20), WAIT_TIMEOUT);
    EXPECT_FALSE(ReleaseMutex(mutex.value));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
  });
  other.join();

  // Takes the count from 2 to 1, and the next thread must still find the mutex held.
  EXPECT_TRUE(ReleaseMutex(mutex.value));
  std::thread stillHeld(
      [&] { EXPECT_EQ(WaitForSingleObject(mutex.value, 0), WAIT_TIMEOUT); });
  stillHeld.join();
  EXPECT_TRUE(ReleaseMutex(mutex.value));
  // The count has already reached 0, so a third release comes from a thread that is no longer the
  // owner.
  EXPECT_FALSE(ReleaseMutex(mutex.value));

  std::thread free([&] {
    EXPECT_EQ(WaitForSingleObject(mutex.value, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(mutex.value));
  });
  free.join();
}

// The creating thread owns the mutex without having waited, so one release is enough.
TEST(MutexTest, InitialOwnerOwnsIt) {
  Handle mutex(CreateMutexA(nullptr, TRUE, nullptr));
  std::thread other(
      [&] { EXPECT_EQ(WaitForSingleObject(mutex.value, 0), WAIT_TIMEOUT); });
  other.join();
  EXPECT_TRUE(ReleaseMutex(mutex.value));
}

TEST(MutexTest, EndingOwnerAbandonsItToTheNextWaiter) {
  Handle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  // The thread ends without releasing, which must hand the mutex on even though it was not started
  // by CreateThread.
  std::thread owner([&] {
    ASSERT_EQ(WaitForSingleObject(mutex.value, INFINITE), WAIT_OBJECT_0);
    WaitForSingleObject(mutex.value, INFINITE); // count 2: both abandoned
  });
  owner.join();
  EXPECT_EQ(WaitForSingleObject(mutex.value, 1000), WAIT_ABANDONED);
  // The abandoned state is reported once; the waiter owns the mutex.
  EXPECT_TRUE(ReleaseMutex(mutex.value));
  // A single release was enough although the ended owner had waited twice: its count was dropped,
  // not inherited.
  EXPECT_FALSE(ReleaseMutex(mutex.value));
  // An ordinary result, because the earlier wait has already used up the abandoned state.
  EXPECT_EQ(WaitForSingleObject(mutex.value, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.value));
}

// The counter is a plain int, so if two threads were ever inside together, an increment could be
// lost and the total fall short of 4 * 2000 = 8000.
TEST(MutexTest, ExcludesAcrossThreads) {
  Handle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  int counter = 0; // guarded by the mutex under test
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(WaitForSingleObject(mutex.value, INFINITE), WAIT_OBJECT_0);
        ++counter;
        ASSERT_TRUE(ReleaseMutex(mutex.value));
      }
    });
  }
  for (auto &thread : threads)
    thread.join();
  EXPECT_EQ(counter, 8000);
}

TEST(HandleTest, InvalidAndClosedHandlesFail) {
  HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE mutex = CreateMutexA(nullptr, FALSE, nullptr);
  ASSERT_TRUE(CloseHandle(event));
  ASSERT_TRUE(CloseHandle(mutex));
  // Covers null, the invalid marker and two handles that were valid once. Closed handles stay
  // invalid because their values are not reused.
  for (HANDLE handle :
       {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, event, mutex}) {
    // Clears the code left by the previous round, which would otherwise satisfy the check below.
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(handle, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_FALSE(SetEvent(handle));
    EXPECT_FALSE(ResetEvent(handle));
    EXPECT_FALSE(ReleaseMutex(handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
  // An object of another kind is an invalid handle too.
  Handle other(CreateMutexA(nullptr, FALSE, nullptr));
  EXPECT_FALSE(SetEvent(other.value));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "named"), nullptr);
}

// The count moves in steps of the system timer: a millisecond here, up to
// 16 ms (a 64 Hz timer) on Windows.
#ifdef _WIN32
constexpr DWORD kTickStepMs = 16;
#else
// How far a measured span may fall short because the count moves in whole steps: with 1 ms steps,
// a 30 ms sleep may show as 29.
constexpr DWORD kTickStepMs = 1;
#endif

TEST(TickCountTest, CountsMillisecondsAndTakesTheTestOffset) {
  const DWORD before = GetTickCount();
  Sleep(30);
  // Unsigned subtraction gives the right span even if the count wraps to 0 during the sleep.
  const DWORD elapsed = GetTickCount() - before;
  EXPECT_GE(elapsed, 30u - kTickStepMs);
  EXPECT_LT(elapsed, 5000u);

  const DWORD unshifted = GetTickCount();
  platform::testing::setTickCountOffset(0x80000000u);
  const DWORD shifted = GetTickCount();
  // The offset outlives the call that set it, so it is put back before the check and later tests
  // see the plain count.
  platform::testing::setTickCountOffset(0);
  // Holds across a wrap: 0x90000000 shifted becomes 0x10000000, the difference is 0x80000000
  // again, and subtracting the offset leaves only the few milliseconds between the two reads.
  EXPECT_LT(shifted - unshifted - 0x80000000u, 1000u);
}

// Increment and decrement return the new value, the other calls the old one. The value runs 5, 6,
// 5, 9, 11; the first compare expects 0 and changes nothing, the second matches 11 and stores 1.
TEST(InterlockedTest, ReturnsTheValuesWindowsGives) {
  LONG value = 5;
  EXPECT_EQ(InterlockedIncrement(&value), 6);
  EXPECT_EQ(InterlockedDecrement(&value), 5);
  EXPECT_EQ(InterlockedExchange(&value, 9), 5);
  EXPECT_EQ(InterlockedExchangeAdd(&value, 2), 9);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 0), 11);
  EXPECT_EQ(InterlockedCompareExchange(&value, 1, 11), 11);
  EXPECT_EQ(value, 1);
}

} // namespace
} // namespace fotoloom
