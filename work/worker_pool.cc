#include "work/worker_pool.h"

#include <memory>
#include <new>
#include <thread>
#include <utility>

#include "platform/message_pump.h"
#include "work/thread_launcher.h"

namespace fotoloom {
namespace {

const auto kStopMarker =
    reinterpret_cast<LPOVERLAPPED>(static_cast<std::intptr_t>(-2));
// The key of a packet that carries a PoolClosure; the keys of PoolTask
// packets hold a 32-bit argument and never reach it.
constexpr ULONG_PTR kClosureKey = ULONG_PTR{1} << 40;

// Takes the closure that a dequeued packet carries out of the pool, if any.
std::unique_ptr<PoolClosure> takeClosure(WorkerPool *pool, ULONG_PTR key,
                                         LPOVERLAPPED overlapped) {
  if (key != kClosureKey)
    return nullptr;
  std::lock_guard lock(pool->closureMutex);
  auto node = pool->queuedClosures.extract(overlapped);
  return node.empty() ? nullptr : std::move(node.mapped());
}

std::atomic<LONG> liveRecords{0};
std::atomic<LONG> workersToHold{0};
std::atomic<LONG> heldJoined{0};

// Open while held workers may go on; made at the first use.
HANDLE heldWorkersGate() {
  static const UniqueHandle gate = makeManualResetEvent();
  return gate.get();
}

void pumpIf(bool pumpMessages) {
  if (pumpMessages)
    platform::processPendingMessages();
}

void addReference(WorkerPool *pool) { ++pool->references; }

void dropReference(WorkerPool *pool) {
  if (--pool->references != 0)
    return;
  HANDLE heap = pool->heap;
  pool->~WorkerPool();
  HeapFree(heap, 0, pool);
  --liveRecords;
}

// Holds a reference for the lifetime of a scope.
class PoolReference {
public:
  explicit PoolReference(WorkerPool *pool, bool adopt = false) : pool_(pool) {
    if (!adopt)
      addReference(pool_);
  }
  ~PoolReference() { dropReference(pool_); }
  PoolReference(const PoolReference &) = delete;
  PoolReference &operator=(const PoolReference &) = delete;

private:
  WorkerPool *pool_;
};

// The event is used only between eventUsers' increment and decrement;
// whoever takes it out of the record waits for those users before closing
// it, so a signal or a wait never meets a closed handle.
void signalPoolEvent(WorkerPool *pool) {
  ++pool->eventUsers;
  if (HANDLE event = pool->signalEvent.load())
    SetEvent(event);
  --pool->eventUsers;
}

void waitPoolEvent(WorkerPool *pool, DWORD milliseconds) {
  ++pool->eventUsers;
  HANDLE event = pool->signalEvent.load();
  if (event != nullptr)
    WaitForSingleObject(event, milliseconds);
  --pool->eventUsers;
  if (event == nullptr)
    Sleep(1);
}

void retirePoolEvent(WorkerPool *pool, bool signal) {
  const UniqueHandle event(pool->signalEvent.exchange(nullptr));
  if (!event)
    return;
  if (signal)
    SetEvent(event.get());
  while (pool->eventUsers.load() != 0)
    std::this_thread::yield();
}

void closePoolPort(WorkerPool *pool) {
  // Closed as this owner, taken from the record, goes.
  const UniqueHandle port(pool->port.exchange(nullptr));
}

// What a worker does when it leaves its loop, also when a stop unwinds it.
// A stop that comes while the last worker leaves normally unwinds it out of
// the closing sleep, hence the destructor may throw; while a stop unwinds
// the worker, the sleep just ends.
class WorkerExit {
public:
  explicit WorkerExit(WorkerPool *pool) : pool_(pool) {}
  ~WorkerExit() noexcept(false) {
    if (--pool_->liveThreads != 0)
      return;
    closePoolPort(pool_);
    dropQueuedClosures();
    retirePoolEvent(pool_, true);
    pool_->running = 0;
    pool_->liveThreads = 0;
    pool_->busyThreads = 0;
    pool_->queuedTasks = 0;
    pool_->state = 0;
    Sleep(10);
  }
  WorkerExit(const WorkerExit &) = delete;
  WorkerExit &operator=(const WorkerExit &) = delete;

private:
  // The tasks no worker will take any more go now, not with the record.
  void dropQueuedClosures() {
    std::unordered_map<const void *, std::unique_ptr<PoolClosure>> dropped;
    std::lock_guard lock(pool_->closureMutex);
    dropped.swap(pool_->queuedClosures);
  }

  WorkerPool *pool_;
};

// True when this worker was held.
bool holdIfAsked() {
  LONG pending = workersToHold.load();
  while (pending > 0) {
    if (workersToHold.compare_exchange_weak(pending, pending - 1)) {
      WaitForSingleObject(heldWorkersGate(), INFINITE);
      return true;
    }
  }
  return false;
}

} // namespace

DWORD workerLoop(LPVOID record) {
  auto *pool = static_cast<WorkerPool *>(record);
  // createPool took this worker's reference before starting it.
  PoolReference reference(pool, /*adopt=*/true);
  const bool held = holdIfAsked();
  ++pool->liveThreads;
  WorkerExit exit(pool);
  signalPoolEvent(pool);
  if (held)
    ++heldJoined;
  // A worker that joins after the shutdown counted the workers may get no
  // stop packet; the others stop without it.
  if (pool->state.load() == 3)
    return 0;
  for (;;) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED overlapped = nullptr;
    const BOOL taken = GetQueuedCompletionStatus(pool->port.load(), &bytes,
                                                 &key, &overlapped, INFINITE);
    const std::unique_ptr<PoolClosure> closure =
        taken ? takeClosure(pool, key, overlapped) : nullptr;
    if (!taken || pool->running.load() != 1 || overlapped == kStopMarker ||
        overlapped == nullptr)
      break;
    ++pool->busyThreads;
    --pool->queuedTasks;
    if (closure) {
      (*closure)();
    } else {
      reinterpret_cast<PoolTask>(overlapped)(
          static_cast<std::int32_t>(bytes),
          static_cast<std::int32_t>(static_cast<std::uint32_t>(key)));
    }
    --pool->busyThreads;
  }
  return 0;
}

WorkerPool *createPool(std::optional<std::int32_t> threadCount,
                       std::int32_t pumpMessages,
                       std::optional<std::int32_t> stackSize) {
  HANDLE heap = GetProcessHeap();
  void *memory = HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(WorkerPool));
  if (memory == nullptr)
    return nullptr;
  auto *pool = ::new (memory) WorkerPool{};
  pool->heap = heap;
  pool->references = 1; // createPool's own, dropped before it returns
  ++liveRecords;
  PoolReference own(pool, /*adopt=*/true);

  const std::int32_t workers =
      !threadCount ? 5 : (*threadCount < 1 ? 1 : *threadCount);
  const SIZE_T stack = threadStackSize(stackSize);
  const bool pump = pumpMessages == 1;

  UniqueHandle port = makeCompletionPort();
  if (!port)
    return nullptr;
  // The record owns the port and the event from here on (closePoolPort,
  // retirePoolEvent).
  pool->port = port.release();
  pool->running = 1;
  pool->signalEvent = makeAutoResetEvent().release();

  std::int32_t created = 0;
  int failures = 0;
  for (std::int32_t attempt = 0; attempt < workers && failures < 5; ++attempt) {
    addReference(pool); // the worker's, dropped when it ends
    UniqueHandle thread = makeThread(workerLoop, pool, stack);
    if (thread) {
      // Kept (not closed at once) so that endPool can stop the worker.
      pool->workers.push_back(std::move(thread));
      ++created;
      failures = 0;
    } else {
      dropReference(pool);
      ++failures;
    }
    pumpIf(pump);
  }

  if (created > 0) {
    const DWORD start = GetTickCount();
    const double limit = created * 10.0 + 1000.0;
    // The difference is taken modulo 2^32, so a tick count that wraps
    // during the wait does not make it endless.
    while (pool->liveThreads.load() < created &&
           static_cast<double>(static_cast<DWORD>(GetTickCount() - start)) <
               limit) {
      waitPoolEvent(pool, 20);
      pumpIf(pump);
    }
  }
  retirePoolEvent(pool, false);

  if (pool->liveThreads.load() == 0) {
    closePoolPort(pool);
    return nullptr;
  }
  pool->state = 1;
  return pool;
}

bool postTask(WorkerPool *pool, PoolTask task, std::int32_t first,
              std::int32_t second) {
  if (pool == nullptr || pool->state.load() != 1 || task == nullptr)
    return false;
  ++pool->queuedTasks;
  const BOOL posted = PostQueuedCompletionStatus(
      pool->port.load(), static_cast<DWORD>(first),
      static_cast<ULONG_PTR>(static_cast<std::uint32_t>(second)),
      reinterpret_cast<LPOVERLAPPED>(task));
  if (!posted)
    --pool->queuedTasks;
  return posted != FALSE;
}

bool postTask(WorkerPool *pool, PoolClosure task) {
  if (pool == nullptr || pool->state.load() != 1 || !task)
    return false;
  auto owned = std::make_unique<PoolClosure>(std::move(task));
  const auto packet = reinterpret_cast<LPOVERLAPPED>(owned.get());
  {
    // In the table before the packet exists, so a worker always finds it.
    std::lock_guard lock(pool->closureMutex);
    pool->queuedClosures.emplace(packet, std::move(owned));
  }
  ++pool->queuedTasks;
  const BOOL posted =
      PostQueuedCompletionStatus(pool->port.load(), 0, kClosureKey, packet);
  if (!posted) {
    --pool->queuedTasks;
    std::lock_guard lock(pool->closureMutex);
    pool->queuedClosures.erase(packet);
  }
  return posted != FALSE;
}

namespace {

// The shutdown of every mode, and of endPool (`endRunning`).
bool stopPool(WorkerPool *pool, ShutdownMode mode, std::int32_t timeoutMs,
              bool pump, bool endRunning) {
  LONG expected = 1;
  if (!pool->state.compare_exchange_strong(expected, 3))
    return expected == 0;
  // The workers cannot leave before the stop below, so the record is alive.
  PoolReference reference(pool);

  const auto value = static_cast<std::int32_t>(mode);
  if (value < 0 || value > 3)
    mode = ShutdownMode::dropQueuedAndWait;
  const bool waits = mode == ShutdownMode::dropQueuedAndWait ||
                     mode == ShutdownMode::runQueuedAndWait;
  const bool drops = mode == ShutdownMode::dropQueuedAndWait ||
                     mode == ShutdownMode::dropQueued;

  bool haveEvent = false;
  if (waits) {
    // The last worker closes it (retirePoolEvent).
    if (UniqueHandle event = makeAutoResetEvent()) {
      pool->signalEvent = event.release();
      haveEvent = true;
    }
  }
  if (drops)
    pool->running = 0;

  const LONG live = pool->liveThreads.load();
  HANDLE port = pool->port.load();
  for (LONG i = 1; i <= live; ++i) {
    PostQueuedCompletionStatus(port, static_cast<DWORD>(-1),
                               static_cast<ULONG_PTR>(-1), kStopMarker);
    if (i % 100 == 0)
      pumpIf(pump);
  }
  if (endRunning) {
    for (const UniqueHandle &worker : pool->workers)
      requestStop(worker.get());
  }
  if (!waits)
    return true;

  const DWORD start = timeoutMs > 0 ? GetTickCount() : 0;
  while (pool->state.load() == 3) {
    if (timeoutMs > 0 && GetTickCount() - start > static_cast<DWORD>(timeoutMs))
      return false;
    if (haveEvent)
      waitPoolEvent(pool, 20);
    else
      Sleep(1);
    pumpIf(pump);
  }
  return true;
}

} // namespace

bool shutdownPool(WorkerPool *pool, ShutdownMode mode, std::int32_t timeoutMs,
                  std::int32_t pumpMessages) {
  if (pool == nullptr)
    return false;
  return stopPool(pool, mode, timeoutMs, pumpMessages == 1, false);
}

bool endPool(WorkerPool *pool, std::int32_t timeoutMs) {
  if (pool == nullptr)
    return true;
  // Without a limit of its own the wait would be endless; 1 ms at least.
  return stopPool(pool, ShutdownMode::dropQueuedAndWait,
                  timeoutMs > 0 ? timeoutMs : 1, false, true);
}

namespace testing {

LONG livePoolRecords() { return liveRecords.load(); }

void holdNextWorkers(LONG count) {
  ResetEvent(heldWorkersGate());
  heldJoined = 0;
  workersToHold = count;
}

void releaseHeldWorkers() {
  workersToHold = 0;
  SetEvent(heldWorkersGate());
}

LONG heldWorkersJoined() { return heldJoined.load(); }

} // namespace testing
} // namespace fotoloom
