/*
 * Checks that lock objects for one folder exclude each other even within one process, that
 * destroying the holder frees the lock, and that a missing folder is reported by tryLock. Each
 * test gets a fresh temporary folder. The lock objects are locals of the test body, so they are
 * closed before TearDown removes the tree.
 */
#include "platform/folder_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/codepage.h"
#include "testing/test_files.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Attempt = FolderLock::Attempt;

// A folder as a program path, with a name beyond code page 936.
class FolderLockTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = fotoloom::testing::makeTempFolder("folder-lock");
    fs::create_directory(root_ / fs::path(u8"相册😀"));
  }
  void TearDown() override { fs::remove_all(root_); }

  std::u16string folder(std::string_view name = "相册😀") const {
    std::string path =
        fotoloom::testing::utf8Text(root_) + "/" + std::string(name);
    // The root comes with the host's separators; program paths use backslashes.
    std::replace(path.begin(), path.end(), '/', '\\');
    return wideFromUtf8(path);
  }

  fs::path root_;
};

TEST_F(FolderLockTest, OneHolderAtATimeUntilItGoes) {
  auto first = std::make_unique<FolderLock>(folder());
  FolderLock second(folder());
  EXPECT_EQ(first->tryLock(), Attempt::held);
  EXPECT_EQ(first->tryLock(), Attempt::held); // already its own
  EXPECT_EQ(second.tryLock(), Attempt::busy);
  // A refused attempt changes nothing, so the same object can ask again and succeed once the
  // holder is gone.
  EXPECT_EQ(second.tryLock(), Attempt::busy);
  first.reset();
  EXPECT_EQ(second.tryLock(), Attempt::held);
  // Another folder's lock is another lock.
  fs::create_directory(root_ / "b");
  FolderLock other(folder("b"));
  EXPECT_EQ(other.tryLock(), Attempt::held);
}

TEST_F(FolderLockTest, AMissingFolderCannotBeLocked) {
  FolderLock missing(folder("missing"));
  EXPECT_EQ(missing.tryLock(), Attempt::unavailable);
}

} // namespace
} // namespace platform
