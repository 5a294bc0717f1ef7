// WorkerPool: a fixed set of worker threads that take tasks from one I/O
// completion port.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/kernel.h"
#include "work/kernel_handle.h"

namespace fotoloom {

// A task: a routine of the program with two 32-bit integer arguments.
using PoolTask = void (*)(std::int32_t first, std::int32_t second);
// A task that carries what it works on with it.
using PoolClosure = std::function<void()>;

enum class ShutdownMode : std::int32_t {
  dropQueuedAndWait = 0, // queued tasks dropped, waits for every worker
  runQueuedAndWait = 1,  // queued tasks run first, waits for every worker
  dropQueued = 2,        // queued tasks dropped, returns at once
  runQueued = 3,         // queued tasks run first, returns at once
};

// The pool record, allocated zero-filled from the process heap and released
// to it by the last of its users. The first seven fields are the pool's
// state; the next three keep the record and its event alive for everyone
// who can still read them (workers, including late ones, and a waiting
// createPool or shutdownPool).
//
// Threads: every field but `workers` (constant once the pool is ready) is
// atomic; the functions below may be called from any thread. A pool must
// not be used once a shutdown has completed.
struct WorkerPool {
  std::atomic<LONG> state; // 0 stopped or not yet ready, 1 running, 3 stopping
  std::atomic<HANDLE> port;
  std::atomic<LONG> running;     // 0 makes workers leave at their next dequeue
  std::atomic<LONG> liveThreads; // workers that started and have not left
  std::atomic<LONG> busyThreads; // workers running a task now
  std::atomic<LONG> queuedTasks; // posted and not yet taken
  std::atomic<HANDLE> signalEvent; // while someone waits for the workers

  std::atomic<LONG> references; // users that keep the record alive
  std::atomic<LONG> eventUsers; // threads that signal or wait on signalEvent
  HANDLE heap;                  // where the record goes back to
  // The workers' threads, so that endPool can stop them; filled by
  // createPool before the pool is ready, constant afterwards, closed when
  // the record is released.
  std::vector<UniqueHandle> workers;
  // The closures posted and not yet taken, by the address their packet
  // carries; the last worker to leave destroys those a shutdown dropped.
  std::mutex closureMutex;
  std::unordered_map<const void *, std::unique_ptr<PoolClosure>>
      queuedClosures; // guarded by closureMutex
};

// Starts a pool of `threadCount` workers (5 when omitted, 1 when below 1)
// with the stack size rule of startThread, and waits up to
// created x 10 + 1000 ms for them to start. Returns the pool, or null when
// no worker started (or allocation or the port failed); nothing is left
// behind then. Workers that start after the wait join as they come.
// pumpMessages (exactly 1): handles window messages while starting.
WorkerPool *createPool(std::optional<std::int32_t> threadCount = {},
                       std::int32_t pumpMessages = 0,
                       std::optional<std::int32_t> stackSize = {});

// Queues task(first, second). False, with nothing queued, for a null pool,
// a pool that is not running (not yet ready or stopping) or a null task.
bool postTask(WorkerPool *pool, PoolTask task, std::int32_t first = 0,
              std::int32_t second = 0);
// Queues a task with the data it captured, under the same rules. The pool
// owns the closure from then on: it is destroyed once it has run, or when a
// shutdown drops it unrun, by the time the last worker has left.
bool postTask(WorkerPool *pool, PoolClosure task);

// Stops the pool. Modes outside 0..3 count as 0. The waiting modes wait
// until every worker has left, at most `timeoutMs` when it is above 0.
// True when the pool is stopped (or was never ready) or the mode does not
// wait; false for a null pool, a pool already being stopped, or a time-out
// (the pool then goes on stopping and is released by its last worker).
// Tasks running when it begins always finish.
bool shutdownPool(WorkerPool *pool,
                  ShutdownMode mode = ShutdownMode::dropQueuedAndWait,
                  std::int32_t timeoutMs = 0, std::int32_t pumpMessages = 0);

// Stops the pool at the end of the program, within `timeoutMs`: as mode 0
// the queued tasks are dropped, and the tasks still running are ended too
// instead of awaited: every worker is stopped (TerminateThread, the
// platform's cooperative stop) and unwinds at its next blocking call of the
// platform layer (a wait, a sleep, a completion-port dequeue, HTTP I/O),
// running its destructors. True when every worker had left in time, also
// for a null pool or one that was never ready; false on a time-out (the
// workers that are left end by themselves and the last one releases the
// pool) or when a shutdown of the pool was already under way.
bool endPool(WorkerPool *pool, std::int32_t timeoutMs);

// The body of every worker thread; `record` is the pool.
DWORD workerLoop(LPVOID record);

namespace testing {

// Pool records allocated and not yet released.
LONG livePoolRecords();

// The next `count` workers that begin wait, before they join their pool,
// until releaseHeldWorkers(), as if the system were slow to start them; a
// test so orders their joining against its own steps.
void holdNextWorkers(LONG count);
void releaseHeldWorkers();
// The held workers that have been released and joined their pool.
LONG heldWorkersJoined();

} // namespace testing
} // namespace fotoloom
