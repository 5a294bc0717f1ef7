// AppState: the one process-wide record of the program, and its creation
// and release.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "job_api/size_segment.h"
#include "platform/win_types.h"
#include "work/worker_pool.h"
#include "json/json_document.h"

namespace fotoloom {

// The handles of the activity threads, in slots numbered 1 to 5: 1 the
// login thread, 2 the analysis thread, 3 the download thread; 4 and 5 stay
// null.
//
// Threads: the user-interface thread only (the handlers and the shut-down).
class ThreadSlots {
public:
  static constexpr int kCount = 5;

  // The slot numbered `slot`; a number outside 1..5 is a programming error
  // and ends the process.
  HANDLE &operator[](int slot);
  HANDLE operator[](int slot) const;
  // Empties every slot; the handles are not closed.
  void clear() { slots_.fill(nullptr); }

private:
  std::array<HANDLE, kCount> slots_{};
};

inline constexpr DWORD kStallLimitMs = 30'000;

// The fields are read and written directly by every part of the program.
// Texts are program text (code page 936), but for the two folders: they
// are wide program paths (UTF-16, "\" separators), because the names in
// them come from the service and may hold any character, and the file
// calls take that form whole on every system.
//
// Threads: no lock of its own. sizeSegment may be replaced and read by any
// thread; pagesDone and photosDone change only by atomic exchange and
// increment (exchange(), ++) and are read with load(); every other field is
// written by one activity and read by a later one, which the disabled
// controls keep apart.
struct AppState {
  SizeSegment sizeSegment;
  ThreadSlots threadHandles;
  std::atomic<std::int32_t> pagesDone{0};
  std::atomic<std::int32_t> photosDone{0};
  std::int32_t selectedRow = 0;
  std::u16string albumFolder;
  std::u16string ownerFolder;
  JsonDocument albumListJson;
  JsonDocument likesJson;
  WorkerPool *downloadPool = nullptr;
  HANDLE statusMutex = nullptr;
  std::string ownerUid;
  std::string sessionCookies;
  WorkerPool *sparePool = nullptr;
  std::string ownerNick;
  std::u16string ownerNickW; // whole
  // 保存照片说明 (XMP) is ticked: downloads write sidecars.
  std::atomic<bool> sidecars{false};
  HANDLE processHeap = nullptr;
  JsonDocument qrCheckJson;
  JsonDocument qrImageJson;
  // A transfer from which no byte came for this long is abandoned and
  // tried again; tests shorten it.
  DWORD stallLimitMs = kStallLimitMs;
};

// The process's record. It exists for the whole run; initAppState gives it
// its starting values.
AppState &appState();

// Gives the record its starting values: empty texts, 5 null thread slots,
// zero counters, null pools and handles, and four empty documents
// (albumListJson, likesJson, qrCheckJson, qrImageJson). Call on the
// user-interface thread before any other thread uses the record.
void initAppState();

// Releases the texts, the slots (without closing them) and the four
// documents, in the record's order. Leaves the pools, the mutex and the heap
// handle alone. Runs once at program end; a second call finds nothing left
// to release.
void releaseAppState();

} // namespace fotoloom
