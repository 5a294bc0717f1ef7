#include "platform/file_times.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/file_rename.h"
#include "platform/file_system.h"
#include "platform/win_types.h"
#include "testing/temp_folder_test.h"

namespace {

class FileTimesTest : public fotoloom::testing::TempFolderTest {};

TEST_F(FileTimesTest, SetsTheModificationTimeThatIsReadBack) {
  std::ofstream(host("照片 😀.jpg"), std::ios::binary) << "abc";
  const std::u16string path = widePath("照片 😀.jpg");
  // A date of the 2010s, the first second of 1970, and one past 2038.
  for (const std::int64_t when : {1462060800LL, 0LL, 4102444800LL}) {
    ASSERT_TRUE(platform::setModifiedTime(path, when)) << when;
    EXPECT_EQ(platform::modifiedTime(path), when);
  }
  EXPECT_EQ(std::filesystem::file_size(host("照片 😀.jpg")), 3u);
}

TEST_F(FileTimesTest, RefusesMissingFilesAndTimesBefore1970) {
  const std::u16string missing = widePath("missing.jpg");
  EXPECT_FALSE(platform::setModifiedTime(missing, 1462060800));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(platform::modifiedTime(missing).has_value());
  std::ofstream(host("a.jpg"), std::ios::binary) << "a";
  EXPECT_FALSE(platform::setModifiedTime(widePath("a.jpg"), -1));
}

TEST_F(FileTimesTest, RenamesInPlaceButNeverOverAnotherFile) {
  std::ofstream(host("a.jpg"), std::ios::binary) << "a";
  std::ofstream(host("b.jpg"), std::ios::binary) << "bb";
  ASSERT_TRUE(platform::setModifiedTime(widePath("a.jpg"), 1462060800));
  EXPECT_FALSE(
      platform::renameFileNoReplace(widePath("a.jpg"), widePath("b.jpg")));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(std::filesystem::file_size(host("b.jpg")), 2u);

  ASSERT_TRUE(platform::renameFileNoReplace(widePath("a.jpg"),
                                            widePath("2016-05-01 海.jpg")));
  EXPECT_FALSE(std::filesystem::exists(host("a.jpg")));
  // The date goes along with the file.
  EXPECT_EQ(platform::modifiedTime(widePath("2016-05-01 海.jpg")), 1462060800);
}

} // namespace
