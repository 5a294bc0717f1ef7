// What the Linux layer's file calls do that only Linux can show: a writer
// held in its write by a pipe, the program folder from /proc.
#include "platform/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "testing/temp_folder_test.h"

namespace {

namespace fs = std::filesystem;

class FileSystemTest : public fotoloom::testing::TempFolderTest {};

// A second writer of a file that is being written is refused, as Windows
// refuses a second opening without sharing. The first writer is held in its
// write by a pipe that nobody reads yet.
TEST_F(FileSystemTest, SecondWriterOfAnOpenFileIsRefused) {
  ASSERT_EQ(::mkfifo(host("pipe").c_str(), 0600), 0);
  const int reader = ::open(host("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const std::string path = programPath("pipe");
  const std::vector<std::uint8_t> big(1 << 20, 'a');
  std::atomic<bool> firstWrote{false};
  std::atomic<bool> firstDone{false};
  std::thread first([&] {
    // It may meet the probes below and be refused itself; then it retries.
    bool wrote = false;
    for (int i = 0; i < 2000 && !wrote; ++i) {
      wrote = platform::writeWholeFile(path, big);
      if (!wrote && GetLastError() != ERROR_SHARING_VIOLATION)
        break;
    }
    firstWrote = wrote;
    firstDone = true;
  });

  // Until the first writer has the file, another may still get in; an
  // empty write never waits for the pipe.
  bool refused = false;
  for (int i = 0; i < 2000 && !refused; ++i) {
    SetLastError(0);
    refused = !platform::writeWholeFile(path, {}) &&
              GetLastError() == ERROR_SHARING_VIOLATION;
    if (!refused)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(refused);

  std::vector<char> sink(1 << 16);
  std::size_t drained = 0;
  // End of file only means that no writer has the pipe open right now (the
  // empty probes open and close it too), so drain until the first writer is
  // done and then take what is left.
  for (bool done = false;;) {
    const ssize_t got = ::read(reader, sink.data(), sink.size());
    if (got > 0) {
      drained += static_cast<std::size_t>(got);
      continue;
    }
    if (done)
      break;
    done = firstDone;
    if (!done)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  first.join();
  ::close(reader);
  EXPECT_TRUE(firstWrote);
  EXPECT_EQ(drained, big.size());
}

TEST(ProgramFolder, IsTheExecutablesFolderUnlessATestSetsIt) {
  std::string expected = fs::read_symlink("/proc/self/exe").parent_path();
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(platform::programFolder(), platform::programText(expected));
  EXPECT_EQ(platform::programFolder().back() == '\\', false);

  platform::testing::setProgramFolder("\\tmp\\elsewhere");
  EXPECT_EQ(platform::programFolder(), "\\tmp\\elsewhere");
  platform::testing::setProgramFolder("");
  EXPECT_EQ(platform::programFolder(), platform::programText(expected));
}

// Host paths are UTF-8 with "/" here, whatever characters the name has.
TEST(HostPath, WidePathsMapAsNarrowOnesAndKeepEveryCharacter) {
  struct Case {
    std::u16string wide;
    std::string host;
  };
  const Case cases[] = {
      {u"\\photos\\a.jpg", "/photos/a.jpg"},
      {u"x\\昞\\照片", "x/昞/照片"},
      {u"相册\\😀 #?.jpg", "相册/😀 #?.jpg"},
      {u"lone\\\xD83D", "lone/\xEF\xBF\xBD"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(platform::hostPath(std::u16string_view(c.wide)), c.host);
  // A narrow path gives what its wide form gives.
  EXPECT_EQ(platform::hostPath("x\\\x95\x5C\\\xD5\xD5\xC6\xAC"),
            platform::hostPath(std::u16string_view(u"x\\昞\\照片")));
}

} // namespace
