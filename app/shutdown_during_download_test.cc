// Closing the program while a download's photo is held by the service: the
// shut-down ends every thread at once and only whole photos stay on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/job_entries.h"
#include "app/lifecycle.h"
#include "job_api/app_state.h"
#include "platform/folder_lock.h"
#include "service/album_index.h"
#include "service/window_jobs.h"
#include "testing/service_fixture.h"
#include "testing/wait.h"
#include "work/kernel_handle.h"
#include "work/thread_launcher.h"
#include "work/worker_pool.h"

namespace fotoloom {
namespace {

using testing::ServiceFixture;

class ShutDownDuringDownloadTest : public ServiceFixture {
protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    signIn();
    appState().statusMutex = statusMutex_.get();
    appState().sizeSegment.store("large");
  }

private:
  const UniqueHandle statusMutex_ = makeMutex();
};

// The first line the service has noted in the file at `path`, waiting at
// most 30 s for it (a safety net: the writer comes within moments).
std::string firstLineOf(const std::filesystem::path &path) {
  std::string text;
  testing::waitUntil(
      [&] {
        text = testing::readFileBytes(path);
        return text.find('\n') != std::string::npos;
      },
      std::chrono::seconds(30));
  return text.substr(0, text.find('\n'));
}

TEST_F(ShutDownDuringDownloadTest,
       ClosingWhileAPhotoIsHeldEndsEveryThreadAtOnce) {
  AppState &app = appState();
  setJobEntries({nullptr, nullptr, runAlbumDownload});
  const auto held = service().folder() / "held";
  for (const char *fault : {"stall", "drip:1000"}) {
    SCOPED_TRACE(fault);
    std::filesystem::remove(held);
    service().setKnobs(std::string(R"({"albums": [{"caption": "a",
        "photos": 2, "names": ["a.png", "held.png"]}],
        "photo_faults": {"held.png": ")") +
                       fault + R"("}})");
    analyse(profileAddress());
    const auto folder = hostPath(app.ownerFolder) / "a";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "held.png", std::ios::binary) << "earlier copy";
    if (app.downloadPool == nullptr) {
      app.downloadPool = createPool(10);
    }
    window().selectRow(0);
    DWORD id = 0;
    ASSERT_TRUE(startThread(downloadThreadMain, nullptr, &app.threadHandles[3],
                            0, 0, {}, nullptr, 0, {}, &id));
    // The service names the photo it holds once its request has come.
    EXPECT_EQ(firstLineOf(held), "held.png");

    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(onWindowDestroying());
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(kShutDownLimitMs));
    app.downloadPool = nullptr; // ended and released
    app.threadHandles.clear();
    // The photos of a page go out together: a.png may or may not have
    // been whole in time (and in the index's journal), but nothing
    // half-written is left.
    std::set<std::string> files = testing::filesIn(folder);
    files.erase("a.png");
    files.erase(std::string(AlbumIndex::kJournalName));
    // Where the folder lock is a file of its own (Windows), it stays.
    files.erase(std::string(platform::FolderLock::kLockFileName));
    EXPECT_EQ(files, std::set<std::string>{"held.png"});
    EXPECT_EQ(testing::readFileBytes(folder / "held.png"), "earlier copy");
  }
  setJobEntries({});
  std::filesystem::remove(held);
}

} // namespace
} // namespace fotoloom
