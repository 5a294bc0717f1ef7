#include "work/kernel_handle.h"

#include <atomic>
#include <utility>

#include <gtest/gtest.h>

#include "testing/wait.h"

namespace fotoloom {
namespace {

// A wait on a closed handle fails.
bool stillOpen(HANDLE handle) {
  return WaitForSingleObject(handle, 0) != WAIT_FAILED;
}

TEST(UniqueHandleTest, ClosesItsHandleOnceWhereverItMoves) {
  HANDLE raw = nullptr;
  {
    UniqueHandle first = makeManualResetEvent();
    ASSERT_TRUE(first);
    raw = first.get();
    UniqueHandle second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_EQ(second.get(), raw);
    UniqueHandle third;
    third = std::move(second);
    EXPECT_FALSE(second);
    EXPECT_EQ(third.get(), raw);
    EXPECT_TRUE(stillOpen(raw));
  }
  EXPECT_FALSE(CloseHandle(raw)); // closed by the last owner, and only there

  // Taking another handle closes the one held so far; release closes none.
  UniqueHandle owner = makeMutex();
  const HANDLE before = owner.get();
  owner.reset(makeAutoResetEvent().release());
  EXPECT_FALSE(CloseHandle(before));
  const HANDLE given = owner.release();
  EXPECT_FALSE(owner);
  EXPECT_TRUE(CloseHandle(given));
}

TEST(KernelMakersTest, EachGivesTheObjectItNames) {
  const UniqueHandle automatic = makeAutoResetEvent();
  ASSERT_TRUE(automatic);
  EXPECT_EQ(WaitForSingleObject(automatic.get(), 0), WAIT_TIMEOUT);
  SetEvent(automatic.get());
  EXPECT_EQ(WaitForSingleObject(automatic.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(automatic.get(), 0), WAIT_TIMEOUT);

  const UniqueHandle manual = makeManualResetEvent();
  ASSERT_TRUE(manual);
  EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_TIMEOUT);
  SetEvent(manual.get());
  EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_OBJECT_0);

  const UniqueHandle mutex = makeMutex();
  ASSERT_TRUE(mutex);
  EXPECT_FALSE(ReleaseMutex(mutex.get())); // nobody owns it yet
  EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.get()));

  const UniqueHandle port = makeCompletionPort();
  ASSERT_TRUE(port);
  ASSERT_TRUE(PostQueuedCompletionStatus(port.get(), 5, 6, nullptr));
  DWORD bytes = 0;
  ULONG_PTR key = 0;
  LPOVERLAPPED overlapped = nullptr;
  EXPECT_TRUE(
      GetQueuedCompletionStatus(port.get(), &bytes, &key, &overlapped, 0));
  EXPECT_EQ(bytes, 5u);
  EXPECT_EQ(key, 6u);
}

struct Probe {
  HANDLE release = nullptr; // the thread waits for it
  std::atomic<bool> ran{false};
  std::atomic<bool> unwound{false};
};

DWORD waitForRelease(LPVOID parameter) {
  auto &probe = *static_cast<Probe *>(parameter);
  struct MarksUnwinding {
    Probe &probe;
    ~MarksUnwinding() { probe.unwound = true; }
  } mark{probe};
  probe.ran = true;
  WaitForSingleObject(probe.release, INFINITE);
  return 9;
}

TEST(KernelMakersTest, ThreadRunsAtOnceOrWhenResumed) {
  const UniqueHandle release = makeManualResetEvent();
  SetEvent(release.get());
  for (const DWORD flags : {DWORD{0}, DWORD{CREATE_SUSPENDED}}) {
    SCOPED_TRACE(flags);
    Probe probe;
    probe.release = release.get();
    DWORD id = 0;
    const UniqueHandle thread =
        makeThread(waitForRelease, &probe, 0, flags, &id);
    ASSERT_TRUE(thread);
    EXPECT_NE(id, 0u);
    if (flags == CREATE_SUSPENDED) {
      EXPECT_EQ(WaitForSingleObject(thread.get(), 50), WAIT_TIMEOUT);
      EXPECT_FALSE(probe.ran.load());
      EXPECT_EQ(ResumeThread(thread.get()), 1u);
    }
    ASSERT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, 9u);
  }
}

TEST(ThreadStopTest, StopUnwindsABlockedThreadWithItsExitCode) {
  EXPECT_FALSE(requestStop(nullptr));
  EXPECT_FALSE(stopAndJoin(nullptr, 0));

  const UniqueHandle neverSet = makeManualResetEvent();
  struct Case {
    bool join;
    DWORD exitCode;
  };
  for (const Case c : {Case{true, 0}, Case{false, 3}}) {
    SCOPED_TRACE(c.join);
    Probe probe;
    probe.release = neverSet.get();
    const UniqueHandle thread = makeThread(waitForRelease, &probe);
    ASSERT_TRUE(thread);
    ASSERT_TRUE(testing::waitUntil([&] { return probe.ran.load(); }));
    if (c.join) {
      EXPECT_TRUE(stopAndJoin(thread.get(), 10000));
    } else {
      EXPECT_TRUE(requestStop(thread.get(), c.exitCode));
      EXPECT_EQ(WaitForSingleObject(thread.get(), 10000), WAIT_OBJECT_0);
    }
    EXPECT_TRUE(probe.unwound.load());
    DWORD code = 99;
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, c.exitCode);
    // A thread that has ended: asked again, no harm and still true.
    EXPECT_TRUE(requestStop(thread.get()));
    EXPECT_TRUE(stopAndJoin(thread.get(), 0));
  }
}

} // namespace
} // namespace fotoloom
