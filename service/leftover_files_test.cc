/*
 * Fills a real temporary folder with matching and near-miss names, runs the removal, and compares
 * both the count and what remains.
 */
#include "service/leftover_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/codepage.h"
#include "testing/test_files.h"

namespace fotoloom {
namespace {

namespace fs = std::filesystem;

TEST(LeftoverFiles, RemovesOnlyTheTemporaryFilesOfAtomicWrites) {
  const fs::path root = testing::makeTempFolder("leftovers");
  // Only the first two match; each of the others lacks the prefix, the suffix or the part between
  // them.
  for (const char *name :
       {".fotoloom-4242-0.tmp", ".fotoloom-17-123.tmp", ".fotoloom-index.json",
        ".fotoloom-.tmp", "a.tmp", "photo.jpg", "fotoloom-1-1.tmp"}) {
    std::ofstream(root / name) << "x";
  }
  fs::create_directory(root / ".fotoloom-1-2.tmp"); // not a file
  std::string folder = root.string();
  // The removal joins names with a backslash, so the folder is given in the same form.
  std::replace(folder.begin(), folder.end(), '/', '\\');

  EXPECT_EQ(removeLeftoverTemporaries(platform::wideFromUtf8(folder)), 2);
  EXPECT_EQ(testing::filesIn(root),
            (std::set<std::string>{".fotoloom-.tmp", ".fotoloom-1-2.tmp",
                                   ".fotoloom-index.json", "a.tmp",
                                   "fotoloom-1-1.tmp", "photo.jpg"}));
  // The matching directory is still there, yet counts as nothing deleted.
  EXPECT_EQ(removeLeftoverTemporaries(platform::wideFromUtf8(folder)), 0);
  EXPECT_EQ(removeLeftoverTemporaries(platform::wideFromUtf8(folder + "\\no")),
            0);
  fs::remove_all(root);
}

} // namespace
} // namespace fotoloom
