/*
 * Checks the reading and listing functions against real entries in a temporary folder. Files are
 * made through host paths with the standard library, while the functions under test get program or
 * wide paths for the same names, so the path conversion is exercised too. Where a test sets the
 * last error to 0 before a call, the code checked afterwards must come from that call. Output
 * containers often start with stale content, to show that they are replaced or emptied.
 */
#include "platform/file_queries.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "testing/temp_folder_test.h"

namespace {

namespace fs = std::filesystem;

// A temporary folder with a few entries, known as host and program paths.
class FileQueriesTest : public fotoloom::testing::TempFolderTest {
protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    fs::create_directory(host("folder"));
    // Opening the stream creates the file, and nothing is written, so its length is 0.
    std::ofstream(host("empty"), std::ios::binary).flush();
    // Code page 936 has both characters of this name, so the narrow and the wide forms can each
    // reach it.
    std::ofstream(host("照片.jpg"), std::ios::binary) << "abc";
  }
};

TEST_F(FileQueriesTest, ReadsFilesInPiecesUntilTheEndOrAStop) {
  std::string big(200000, '\0');
  // As 7 is odd, the low byte takes all 256 values before it repeats, with zeros at 0, 256, 512
  // and so on.
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7);
  std::ofstream(host("big 😀"), std::ios::binary) << big;
  std::string read;
  int pieces = 0;
  ASSERT_TRUE(platform::readFileInPieces(
      widePath("big 😀"), [&](std::span<const std::uint8_t> piece) {
        read.append(piece.begin(), piece.end());
        // The count is above 0 from the first piece on, so this counts and never stops the read.
        return ++pieces > 0;
      }));
  EXPECT_EQ(read, big);
  // A piece holds 65536 bytes at most, so 200000 bytes cannot arrive in one.
  EXPECT_GT(pieces, 1);
  pieces = 0;
  // The first piece gives 1 < 2 and goes on, the second gives 2 < 2 and stops. The result is false
  // although no read failed.
  EXPECT_FALSE(platform::readFileInPieces(widePath("big 😀"),
                                          [&](auto) { return ++pieces < 2; }));
  EXPECT_EQ(pieces, 2);
  EXPECT_FALSE(platform::readFileInPieces(widePath("missing"),
                                          [](auto) { return true; }));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(platform::readFileInPieces(widePath("folder"),
                                          [](auto) { return true; }));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileQueriesTest, ReadsWholeFilesAndTellsWhyNot) {
  // More than one read's worth, with zero bytes inside.
  std::string big(200000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>(i * 7);
  std::ofstream(host("big"), std::ios::binary) << big;

  // The two old bytes would stand before the content if the read appended instead of replacing.
  std::vector<std::uint8_t> bytes{1, 2};
  ASSERT_TRUE(platform::readWholeFile(programPath("big"), bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), big);
  ASSERT_TRUE(platform::readWholeFile(programPath("照片.jpg"), bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "abc");
  // `bytes` still holds "abc" here, so an empty result shows that reading an empty file clears it.
  ASSERT_TRUE(platform::readWholeFile(programPath("empty"), bytes));
  EXPECT_TRUE(bytes.empty());

  struct Case {
    const char *name;
    DWORD error;
  };
  // The last path would lead to the existing file "big" if ".." were resolved, so its failure
  // shows that such a path is refused as it stands.
  const Case failures[] = {
      {"missing", ERROR_FILE_NOT_FOUND},
      {"nowhere\\missing", ERROR_PATH_NOT_FOUND},
      {"folder", ERROR_ACCESS_DENIED},
      {"folder\\..\\big", ERROR_INVALID_NAME},
  };
  for (const Case &c : failures) {
    SCOPED_TRACE(c.name);
    bytes = {1};
    SetLastError(0);
    EXPECT_FALSE(platform::readWholeFile(programPath(c.name), bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(GetLastError(), c.error);
    SetLastError(0);
    // The length is found by other system calls than the read, yet both must report the same
    // reason.
    EXPECT_FALSE(platform::fileLength(programPath(c.name)).has_value());
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST_F(FileQueriesTest, LengthOfRegularFiles) {
  EXPECT_EQ(platform::fileLength(programPath("照片.jpg")), 3u);
  EXPECT_EQ(platform::fileLength(programPath("empty")), 0u);
}

TEST_F(FileQueriesTest, ListsAFolderAsProgramText) {
  std::vector<std::string> names{"stale"};
  ASSERT_TRUE(platform::folderEntries(programPath(""), names));
  // The listing has no set order, so both sides are sorted before they are compared.
  std::sort(names.begin(), names.end());
  std::vector<std::string> expected = {"empty", "folder",
                                       platform::programText("照片.jpg")};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);

  // An empty folder is a success with no names, which also shows that "." and ".." are left out.
  ASSERT_TRUE(platform::folderEntries(programPath("folder"), names));
  EXPECT_TRUE(names.empty());
  names = {"stale"};
  SetLastError(0);
  EXPECT_FALSE(platform::folderEntries(programPath("missing"), names));
  EXPECT_TRUE(names.empty());
  // For a listing the missing thing is the folder itself, hence this code and not
  // ERROR_FILE_NOT_FOUND as for a missing file.
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// The wide forms reach names that code page 936 lacks, and list them whole.
TEST_F(FileQueriesTest, WideFormsReadListAndMeasureEveryName) {
  // The two names differ only in the emoji, which code page 936 text would turn into "?" in both.
  // The different lengths, 4 and 5, tell which file was reached.
  std::ofstream(host("猫😀.jpg"), std::ios::binary) << "cat!";
  std::ofstream(host("猫😺.jpg"), std::ios::binary) << "other";
  std::vector<std::uint8_t> bytes;
  ASSERT_TRUE(platform::readWholeFile(widePath("猫😀.jpg"), bytes));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "cat!");
  EXPECT_EQ(platform::fileLength(widePath("猫😺.jpg")), 5u);
  EXPECT_EQ(platform::fileLength(widePath("照片.jpg")), 3u);
  SetLastError(0);
  // A third emoji that no file has must not match either neighbour.
  EXPECT_FALSE(platform::fileLength(widePath("猫😸.jpg")).has_value());
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(platform::readWholeFile(widePath("folder"), bytes));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  std::vector<std::u16string> names{u"stale"};
  ASSERT_TRUE(platform::folderEntries(widePath(""), names));
  std::sort(names.begin(), names.end());
  std::vector<std::u16string> expected = {u"empty", u"folder", u"照片.jpg",
                                          u"猫😀.jpg", u"猫😺.jpg"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names, expected);
  names = {u"stale"};
  EXPECT_FALSE(platform::folderEntries(widePath("missing"), names));
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// Only a folder itself counts: a file, or a link even to a folder, does
// not, so that nothing written or opened there lands elsewhere.
TEST_F(FileQueriesTest, TellsAFolderItselfFromFilesAndLinks) {
  const struct {
    const char *name;
    bool folder;
  } cases[] = {
      {"folder", true},   {"empty", false},           {"照片.jpg", false},
      {"missing", false}, {"folder\\missing", false}, {"empty\\below", false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetLastError(0);
    EXPECT_EQ(platform::isFolderItself(widePath(c.name)), c.folder);
    if (!c.folder) {
      // The exact code depends on the case: "missing" has an existing parent, while "empty" is
      // there but is no folder. Only a code being set is common to them.
      EXPECT_NE(GetLastError(), 0u);
    }
  }
#ifndef _WIN32
  // Windows lets only a privileged process make links; Linux lets anyone.
  fs::create_directory_symlink(host("folder"), host("link to folder"));
  // The link's target does not exist, but the link itself does, and it must not count as a folder.
  fs::create_symlink(host("nowhere"), host("dangling"));
  EXPECT_FALSE(platform::isFolderItself(widePath("link to folder")));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(platform::isFolderItself(widePath("dangling")));
  // The levels above are followed: a folder reached through a link is one.
  fs::create_directory(host("folder/inner"));
  EXPECT_TRUE(platform::isFolderItself(widePath("link to folder\\inner")));
#endif
}

} // namespace
