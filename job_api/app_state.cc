/*
 * Holds the process-wide record and the two calls that bracket its use: initAppState before other
 * threads use it, releaseAppState at the end. Neither closes a handle or deletes a pool; they only
 * overwrite or leave the pointers, so whoever created those must dispose of them.
 */
#include "job_api/app_state.h"

#include <cstdlib>

namespace fotoloom {

HANDLE &ThreadSlots::operator[](int slot) {
  // Checked before the cast: slot 0 would otherwise turn into a huge index.
  if (slot < 1 || slot > kCount)
    std::abort();
  return slots_[static_cast<std::size_t>(slot - 1)];
}

HANDLE ThreadSlots::operator[](int slot) const {
  if (slot < 1 || slot > kCount)
    std::abort();
  return slots_[static_cast<std::size_t>(slot - 1)];
}

AppState &appState() {
  // Built on the first call, which the language makes thread-safe.
  static AppState state;
  return state;
}

void initAppState() {
  AppState &state = appState();
  state.sizeSegment.store("");
  state.threadHandles.clear();
  state.pagesDone.store(0);
  state.photosDone.store(0);
  state.selectedRow = 0;
  state.albumFolder.clear();
  state.ownerFolder.clear();
  state.downloadPool = nullptr;
  state.statusMutex = nullptr;
  state.ownerUid.clear();
  state.sessionCookies.clear();
  state.sparePool = nullptr;
  state.ownerNick.clear();
  state.processHeap = nullptr;
  state.albumListJson = JsonDocument();
  state.likesJson = JsonDocument();
  state.qrCheckJson = JsonDocument();
  state.qrImageJson = JsonDocument();
  state.stallLimitMs = kStallLimitMs;
}

void releaseAppState() {
  AppState &state = appState();
  state.sizeSegment.store("");
  state.threadHandles.clear();
  // Swapping with a temporary gives the buffer back when the temporary dies; clear() could keep
  // the capacity.
  std::u16string().swap(state.albumFolder);
  std::u16string().swap(state.ownerFolder);
  state.albumListJson.clear();
  state.likesJson.clear();
  std::string().swap(state.ownerUid);
  std::string().swap(state.sessionCookies);
  std::string().swap(state.ownerNick);
  state.qrCheckJson.clear();
  state.qrImageJson.clear();
}

} // namespace fotoloom
