/*
 * Runs real threads through the layer's kernel calls and checks exit codes, suspension, stack
 * sizes, sleeping and the cooperative stop. A test fills in a Probe and passes its address to a
 * thread body, which reports back through the Probe's atomics. Tests that stop a running body wait
 * until it has set started, call TerminateThread, wait on the thread handle, and then read the
 * exit code or try the mutex. The handles in a Probe have to be set before CreateThread, since the
 * thread reads them without a lock.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "platform/kernel.h"
#include "platform/kernel_test_handle.h"
#include "testing/wait.h"

// In the program's namespace, so that the layer's forms of the kernel calls
// are the ones called on Windows too.
namespace fotoloom {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using platform::testing::Handle;

// What a test thread saw and did.
struct Probe {
  HANDLE event = nullptr; // the thread waits on it when set
  HANDLE mutex = nullptr; // the thread takes it when set
  HANDLE port = nullptr;  // the thread dequeues from it when set
  std::atomic<DWORD> id{0};
  std::atomic<SIZE_T> stackSize{0};
  std::atomic<bool> started{false};
  std::atomic<bool> unwound{false};
  // Set only past a blocking call or interruption point, so it stays false when the stop leaves by
  // exception.
  std::atomic<bool> finished{false};
};

// Sets `unwound` when destroyed, so a test can see that a stop ran the
// destructors of the stopped thread.
struct UnwindMark {
  explicit UnwindMark(Probe &probe) : probe(probe) {}
  ~UnwindMark() { probe.unwound = true; }
  Probe &probe;
};

// Without an event it returns at once. started is set after id and stackSize, so a test that sees
// it also sees those two.
DWORD recordAndReturn(LPVOID parameter) {
  auto &probe = *static_cast<Probe *>(parameter);
  probe.id = GetCurrentThreadId();
  probe.stackSize = platform::testing::currentThreadStackSize();
  probe.started = true;
  if (probe.event != nullptr)
    WaitForSingleObject(probe.event, INFINITE);
  return 42;
}

TEST(ThreadTest, RunsReportsItsIdAndExitCode) {
  Probe probe;
  // Manual-reset and unset: it holds the thread inside its routine while the checks below expect
  // it to be running.
  Handle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  probe.event = release.value;
  DWORD id = 0;
  Handle thread(CreateThread(nullptr, 0, recordAndReturn, &probe, 0, &id));
  ASSERT_NE(thread.value, nullptr);
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, GetCurrentThreadId());

  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread.value, &code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(WaitForSingleObject(thread.value, 20), WAIT_TIMEOUT);

  SetEvent(release.value);
  EXPECT_EQ(WaitForSingleObject(thread.value, INFINITE), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(thread.value, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(GetExitCodeThread(thread.value, &code));
  EXPECT_EQ(code, 42u);
  EXPECT_EQ(probe.id.load(), id);
}

TEST(ThreadTest, SuspendedThreadWaitsForResume) {
  Probe probe;
  Handle thread(CreateThread(nullptr, 0, recordAndReturn, &probe,
                             CREATE_SUSPENDED, nullptr));
  ASSERT_NE(thread.value, nullptr);
  // Gives a thread that wrongly ran 50 ms to set started before the next check.
  EXPECT_EQ(WaitForSingleObject(thread.value, 50), WAIT_TIMEOUT);
  EXPECT_FALSE(probe.started.load());
  EXPECT_EQ(ResumeThread(thread.value), 1u);
  EXPECT_EQ(WaitForSingleObject(thread.value, INFINITE), WAIT_OBJECT_0);
  EXPECT_TRUE(probe.started.load());
  // The return value is the earlier suspend count: 1 above, 0 now that the thread has been
  // resumed.
  EXPECT_EQ(ResumeThread(thread.value), 0u);
}

TEST(ThreadTest, HandleCanBeClosedWhileTheThreadRuns) {
  Probe probe;
  Handle release(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  probe.event = release.value;
  ASSERT_TRUE(CloseHandle(
      CreateThread(nullptr, 0, recordAndReturn, &probe, 0, nullptr)));
  SetEvent(release.value);
  for (int i = 0; i < 500 && !probe.started; ++i)
    Sleep(10);
  EXPECT_TRUE(probe.started.load());
}

TEST(ThreadTest, GivesTheAskedStackSizeRaisedToTheMinimum) {
  const SIZE_T minimum = platform::testing::minimumStackSize();
  // The system may hand out a larger cached stack, never a smaller one.
  struct Case {
    SIZE_T asked;
    SIZE_T atLeast;
  };
  const Case cases[] = {
      {1, minimum},
      {8192, minimum},
      {1024 * 1024, 1024 * 1024},
      {3 * 1024 * 1024, 3 * 1024 * 1024},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.asked);
    Probe probe;
    Handle thread(
        CreateThread(nullptr, c.asked, recordAndReturn, &probe, 0, nullptr));
    ASSERT_EQ(WaitForSingleObject(thread.value, INFINITE), WAIT_OBJECT_0);
    EXPECT_GE(probe.stackSize.load(), c.atLeast);
    // A small request must also give a small stack; had the size been dropped, the default,
    // usually 1 MiB or more, would show up here.
    if (c.asked < minimum) {
      EXPECT_LT(probe.stackSize.load(), 1024u * 1024u);
    }
  }
  // Size 0 is the system's default, the same as an unset thread's.
  Probe probe;
  Handle thread(CreateThread(nullptr, 0, recordAndReturn, &probe, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(thread.value, INFINITE), WAIT_OBJECT_0);
  SIZE_T standard = 0;
  // A std::thread takes no stack size, so it shows the default. join() makes the read of standard
  // below free of races.
  std::thread([&] {
    standard = platform::testing::currentThreadStackSize();
  }).join();
  EXPECT_EQ(probe.stackSize.load(), standard);
}

TEST(ThreadTest, InvalidHandlesAndArgumentsFail) {
  EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  DWORD code = 0;
  // Null names nothing, while the event is a live handle of the wrong kind; both have to be
  // refused.
  for (HANDLE handle : {static_cast<HANDLE>(nullptr), event.value}) {
    EXPECT_FALSE(GetExitCodeThread(handle, &code));
    EXPECT_FALSE(TerminateThread(handle, 1));
    EXPECT_EQ(ResumeThread(handle), static_cast<DWORD>(-1));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

// Blocking bodies that a stop has to unwind.
DWORD sleepForever(LPVOID parameter) {
  auto &probe = *static_cast<Probe *>(parameter);
  // Built before started is set, so once a test sees started, unwinding is sure to run this
  // destructor.
  UnwindMark mark(probe);
  probe.started = true;
  Sleep(INFINITE);
  probe.finished = true;
  return 1;
}

DWORD waitForever(LPVOID parameter) {
  auto &probe = *static_cast<Probe *>(parameter);
  UnwindMark mark(probe);
  probe.started = true;
  WaitForSingleObject(probe.event, INFINITE);
  probe.finished = true;
  return 1;
}

DWORD dequeueForever(LPVOID parameter) {
  auto &probe = *static_cast<Probe *>(parameter);
  UnwindMark mark(probe);
  probe.started = true;
  DWORD bytes;
  ULONG_PTR key;
  LPOVERLAPPED overlapped;
  // No packet is ever posted to the port, so a stop is the one way out.
  GetQueuedCompletionStatus(probe.port, &bytes, &key, &overlapped, INFINITE);
  probe.finished = true;
  return 1;
}

// Takes the mutex twice, releases it in a destructor once, keeps the other.
DWORD holdMutexAndSleep(LPVOID parameter) {
  auto &probe = *static_cast<Probe *>(parameter);
  // Gives back the single acquisition made below while the stop unwinds, before the thread's end
  // looks for mutexes to abandon.
  struct Release {
    HANDLE mutex;
    ~Release() { ReleaseMutex(mutex); }
  };
  WaitForSingleObject(probe.mutex, INFINITE);
  Release release{probe.mutex};
  UnwindMark mark(probe);
  probe.started = true;
  Sleep(INFINITE);
  return 1;
}

DWORD spinUntilStopped(LPVOID parameter) {
  auto &probe = *static_cast<Probe *>(parameter);
  UnwindMark mark(probe);
  probe.started = true;
  while (!platform::stopRequested())
    std::this_thread::yield();
  // stopRequested only reports the stop; this call throws, so the next line isn't reached.
  platform::interruptionPoint();
  probe.finished = true;
  return 1;
}

// A destructor that waits while the stop unwinds the thread.
DWORD waitInDestructor(LPVOID parameter) {
  auto &probe = *static_cast<Probe *>(parameter);
  struct WaitOnExit {
    Probe &probe;
    ~WaitOnExit() {
      // An exception leaving this destructor would end the process, as the stack is already
      // unwinding. The wait has to fail instead, and unwound records that it did.
      if (WaitForSingleObject(probe.event, INFINITE) == WAIT_FAILED)
        probe.unwound = true;
    }
  };
  WaitOnExit wait{probe};
  probe.started = true;
  Sleep(INFINITE);
  return 1;
}

// A failed assertion leaves just this function, so the calling test goes on with the failure
// recorded.
void waitUntilStarted(const Probe &probe) {
  ASSERT_TRUE(
      fotoloom::testing::waitUntil([&] { return probe.started.load(); }));
}

TEST(TerminateThreadTest, UnwindsEveryBlockingCall) {
  struct Case {
    const char *name;
    LPTHREAD_START_ROUTINE body;
  };
  const Case cases[] = {{"Sleep", sleepForever},
                        {"wait", waitForever},
                        {"dequeue", dequeueForever},
                        {"stopRequested", spinUntilStopped},
                        {"wait in a destructor", waitInDestructor}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
    Handle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 0));
    Probe probe;
    probe.event = event.value;
    probe.port = port.value;
    Handle thread(CreateThread(nullptr, 0, c.body, &probe, 0, nullptr));
    ASSERT_NE(thread.value, nullptr);
    // A stop that came before the body was entered could end the thread without an UnwindMark, and
    // unwound would stay false.
    waitUntilStarted(probe);

    const auto start = Clock::now();
    EXPECT_TRUE(TerminateThread(thread.value, 77));
    // A bounded wait, so a stop that goes unnoticed fails the test instead of hanging it.
    ASSERT_EQ(WaitForSingleObject(thread.value, 10000), WAIT_OBJECT_0);
    EXPECT_LT(Clock::now() - start, milliseconds(5000));
    EXPECT_TRUE(probe.unwound.load());
    EXPECT_FALSE(probe.finished.load());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread.value, &code));
    // Differs from the 1 that the bodies return, so it can only come from TerminateThread.
    EXPECT_EQ(code, 77u);
  }
}

TEST(TerminateThreadTest, LeavesNoMutexHeld) {
  Handle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  Probe probe;
  probe.mutex = mutex.value;
  Handle thread(
      CreateThread(nullptr, 0, holdMutexAndSleep, &probe, 0, nullptr));
  waitUntilStarted(probe);
  EXPECT_EQ(WaitForSingleObject(mutex.value, 0), WAIT_TIMEOUT);
  TerminateThread(thread.value, 0);
  ASSERT_EQ(WaitForSingleObject(thread.value, 10000), WAIT_OBJECT_0);
  // The destructor released it: a plain wait takes it.
  EXPECT_EQ(WaitForSingleObject(mutex.value, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(mutex.value));
}

TEST(TerminateThreadTest, AbandonsMutexesNobodyReleased) {
  Handle mutex(CreateMutexA(nullptr, FALSE, nullptr));
  Handle event(CreateEventA(nullptr, TRUE, FALSE, nullptr));
  Probe probe;
  probe.mutex = mutex.value;
  probe.event = event.value;
  // The lambda captures nothing, since only then does it convert to a routine pointer; the probe
  // comes in as the parameter.
  Handle thread(CreateThread(
      nullptr, 0,
      [](LPVOID parameter) -> DWORD {
        auto &probe = *static_cast<Probe *>(parameter);
        WaitForSingleObject(probe.mutex, INFINITE);
        probe.started = true;
        WaitForSingleObject(probe.event, INFINITE);
        return 0;
      },
      &probe, 0, nullptr));
  waitUntilStarted(probe);
  TerminateThread(thread.value, 0);
  ASSERT_EQ(WaitForSingleObject(thread.value, 10000), WAIT_OBJECT_0);
  // No destructor releases the mutex here, so the thread still owns it at its end. WAIT_ABANDONED
  // hands over ownership as well, which is why ReleaseMutex must succeed.
  EXPECT_EQ(WaitForSingleObject(mutex.value, 0), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(mutex.value));
}

TEST(TerminateThreadTest, SuspendedThreadEndsWithoutRunning) {
  Probe probe;
  Handle thread(CreateThread(nullptr, 0, recordAndReturn, &probe,
                             CREATE_SUSPENDED, nullptr));
  // No resume is needed: the stop itself gets the thread to its end, with 5 rather than the
  // routine's 42.
  EXPECT_TRUE(TerminateThread(thread.value, 5));
  ASSERT_EQ(WaitForSingleObject(thread.value, 10000), WAIT_OBJECT_0);
  EXPECT_FALSE(probe.started.load());
  DWORD code = 0;
  GetExitCodeThread(thread.value, &code);
  EXPECT_EQ(code, 5u);
}

TEST(TerminateThreadTest, EndedThreadIsLeftAsItWas) {
  Probe probe;
  Handle thread(CreateThread(nullptr, 0, recordAndReturn, &probe, 0, nullptr));
  ASSERT_EQ(WaitForSingleObject(thread.value, INFINITE), WAIT_OBJECT_0);
  // Succeeds but changes nothing: the code stays 42 and doesn't become 9.
  EXPECT_TRUE(TerminateThread(thread.value, 9));
  DWORD code = 0;
  GetExitCodeThread(thread.value, &code);
  EXPECT_EQ(code, 42u);
}

TEST(TerminateThreadTest, ThreadsNotStartedHereAreNeverStopped) {
  // The test runner's thread wasn't made by CreateThread, so no stop can be pending on it.
  EXPECT_FALSE(platform::stopRequested());
  platform::interruptionPoint(); // returns
  Sleep(0);
}

TEST(SleepTest, SleepsAtLeastItsTime) {
  const auto start = Clock::now();
  Sleep(40);
  // Only a lower bound is checked, as a busy system may wake the thread much later.
  EXPECT_GE(Clock::now() - start, milliseconds(40));
}

} // namespace
} // namespace fotoloom
