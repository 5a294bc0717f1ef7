/*
 * Exercises the start values, the release and the slot bounds on the real process-wide record.
 * That record is shared by the tests of this process, so the first two call initAppState
 * themselves instead of relying on what ran before.
 */
#include "job_api/app_state.h"

#include <gtest/gtest.h>

#include "platform/kernel.h"

namespace fotoloom {
namespace {

TEST(AppStateTest, InitGivesTheStartingValues) {
  AppState &state = appState();
  // Leave something in every field, as an earlier run would.
  state.sizeSegment.store("large");
  // Made-up values will do, since the slots are only compared and overwritten, never closed. 1 and
  // 5 are the first and last valid slots.
  state.threadHandles[1] = reinterpret_cast<HANDLE>(0x10);
  state.threadHandles[5] = reinterpret_cast<HANDLE>(0x50);
  state.pagesDone = 3;
  state.photosDone = 7;
  state.selectedRow = 2;
  state.ownerNick = "nick";
  state.sessionCookies = "SUB=1";
  // A parsed document has a non-zero handle, so the check for 0 below shows that the document was
  // replaced.
  state.albumListJson.parse("{\"data\":{\"total\":3}}");
  state.qrImageJson.parse("{\"data\":{}}");

  initAppState();
  EXPECT_EQ(state.sizeSegment.text(), "");
  for (int slot = 1; slot <= ThreadSlots::kCount; ++slot) {
    EXPECT_EQ(state.threadHandles[slot], nullptr) << slot;
  }
  EXPECT_EQ(state.pagesDone, 0);
  EXPECT_EQ(state.photosDone, 0);
  EXPECT_EQ(state.selectedRow, 0);
  EXPECT_EQ(state.ownerNick, "");
  EXPECT_EQ(state.sessionCookies, "");
  EXPECT_EQ(state.downloadPool, nullptr);
  EXPECT_EQ(state.sparePool, nullptr);
  EXPECT_EQ(state.statusMutex, nullptr);
  EXPECT_EQ(state.processHeap, nullptr);
  for (const JsonDocument *document :
       {&state.albumListJson, &state.likesJson, &state.qrCheckJson,
        &state.qrImageJson}) {
    EXPECT_EQ(document->getHandle(), 0u);
  }
}

TEST(AppStateTest, ReleaseLeavesPoolsMutexAndHeapAlone) {
  initAppState();
  AppState &state = appState();
  state.ownerFolder = u"C:\\photos\\nick";
  state.albumFolder = u"C:\\photos\\nick\\album";
  state.ownerUid = "1000000001";
  state.likesJson.parse("{\"data\":{\"total\":101}}");
  state.qrCheckJson.parse("{\"retcode\":20000000}");
  // A real mutex, so that CloseHandle at the end can succeed only if the release left it open.
  state.statusMutex = CreateMutexA(nullptr, FALSE, nullptr);
  state.processHeap = GetProcessHeap();

  releaseAppState();
  EXPECT_EQ(state.ownerFolder, u"");
  EXPECT_EQ(state.albumFolder, u"");
  EXPECT_EQ(state.ownerUid, "");
  EXPECT_EQ(state.likesJson.getHandle(), 0u);
  EXPECT_EQ(state.qrCheckJson.getHandle(), 0u);
  EXPECT_NE(state.statusMutex, nullptr);
  EXPECT_EQ(state.processHeap, GetProcessHeap());
  // Run before the mutex is closed, so the final check covers both releases.
  releaseAppState(); // a second run finds nothing left
  EXPECT_TRUE(CloseHandle(state.statusMutex));
}

TEST(AppStateDeathTest, SlotsOutside1To5AreRefused) {
  // 0 and 6 are the nearest numbers outside the range. EXPECT_DEATH runs the statement in a child
  // process, so the abort does not end the test run; the empty pattern accepts any error output.
  EXPECT_DEATH(appState().threadHandles[0] = nullptr, "");
  EXPECT_DEATH(appState().threadHandles[6] = nullptr, "");
}

} // namespace
} // namespace fotoloom
