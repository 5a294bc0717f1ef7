// Ten photos of 1 GiB each, fetched at once on ten workers as a download
// fetches them: they stream to their files, so the process's peak memory
// stays far below a single photo.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/codepage.h"
#include "service/photo_save.h"
#include "testing/test_files.h"
#include "testing/test_server.h"
#include "work/worker_pool.h"

namespace fotoloom {
namespace {

using testing::TestServer;

constexpr std::int64_t kPhotoBytes = std::int64_t{1} << 30;
constexpr int kPhotos = 10;

std::string photoAddress;   // the server's photo address, set by the test
std::u16string photoFolder; // where the photos go, a wide program path
std::atomic<int> photosSaved{0};

void savePhotoTask(std::int32_t index, std::int32_t) {
  const std::u16string name =
      platform::wideFromUtf8("big" + std::to_string(index) + ".jpg");
  if (savePhoto(photoFolder, photoAddress, {name, "", u"", {}, {}}).saved) {
    ++photosSaved;
  }
}

// The process's peak resident memory in KiB, from /proc/self/status.
long peakResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) {
      return std::atol(line.c_str() + 6);
    }
  }
  return -1;
}

// The bytes of the JPEG signature and end marker that frame the served ones.
constexpr std::int64_t kHeadBytes = 4;
constexpr std::int64_t kTailBytes = 2;

// Whether the file holds the server's bytes at a few places: the JPEG
// signature, then i % 251 counted from its end, then the end marker.
bool holdsTheServedBytes(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  const auto byteAt = [&](std::int64_t at) {
    in.seekg(at);
    char byte = 0;
    return in.get(byte) ? static_cast<int>(static_cast<unsigned char>(byte))
                        : -1;
  };
  if (byteAt(0) != 0xFF || byteAt(3) != 0xE0 || byteAt(kPhotoBytes - 1) != 0xD9)
    return false;
  for (const std::int64_t at :
       {kHeadBytes, std::int64_t{65535}, kPhotoBytes / 3,
        kPhotoBytes - kTailBytes - 1}) {
    if (byteAt(at) != (at - kHeadBytes) % 251)
      return false;
  }
  return true;
}

bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#else
  return false;
#endif
#else
  return false;
#endif
}

TEST(BigPhotos, TenPhotosOfOneGibibyteStreamWithinAHundredMegabytes) {
  if (sanitized()) {
    GTEST_SKIP() << "a sanitizer's own memory would be measured";
  }
  const std::filesystem::path folder = testing::makeTempFolder("fotoloom-big");
  photoFolder = platform::wideFromUtf8(folder.string());

  TestServer server;
  photoAddress = server.url(
      "/large/big.jpg?h=Content-Type:image/jpeg&head=FFD8FFE0&tail=FFD9&size=" +
      std::to_string(kPhotoBytes));
  WorkerPool *pool = createPool(kPhotos);
  ASSERT_NE(pool, nullptr);
  for (int i = 0; i < kPhotos; ++i) {
    ASSERT_TRUE(postTask(pool, savePhotoTask, i, 0));
  }
  EXPECT_TRUE(shutdownPool(pool, ShutdownMode::runQueuedAndWait));

  const long peak = peakResidentKib();
  std::printf("peak resident memory for %d photos of 1 GiB: %ld KiB\n", kPhotos,
              peak);
  RecordProperty("peak_resident_kib", std::to_string(peak));
  EXPECT_EQ(photosSaved.load(), kPhotos);
  for (int i = 0; i < kPhotos; ++i) {
    const auto path = folder / ("big" + std::to_string(i) + ".jpg");
    SCOPED_TRACE(path.string());
    std::error_code error;
    EXPECT_EQ(
        static_cast<std::int64_t>(std::filesystem::file_size(path, error)),
        kPhotoBytes);
    EXPECT_TRUE(holdsTheServedBytes(path));
  }
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 100 * 1024);
  std::filesystem::remove_all(folder);
}

} // namespace
} // namespace fotoloom
