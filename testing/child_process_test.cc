#include "testing/child_process.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/test_files.h"
#include "testing/wait.h"

namespace fotoloom::testing {
namespace {

class ChildProcessTest : public ::testing::Test {
protected:
  void SetUp() override { folder_ = makeTempFolder("fotoloom-child"); }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::filesystem::path folder_;
};

TEST_F(ChildProcessTest, GivesTheExitCodeAndTheOutput) {
  const auto output = folder_ / "output.txt";
  ChildProcess child({"python3", "-c",
                      "import sys; print('said \"so\"'); "
                      "print('err', file=sys.stderr); sys.exit(3)"},
                     output);
  EXPECT_EQ(child.wait(), 3);
  EXPECT_FALSE(child.running());
  EXPECT_EQ(readFileBytes(output), "said \"so\"\nerr\n");
}

TEST_F(ChildProcessTest, EndsAProgramThatStillRunsWhenDestroyed) {
  const auto marker = folder_ / "started";
  {
    ChildProcess child(
        {"python3", "-c",
         "import sys, time; open(sys.argv[1], 'w').close(); time.sleep(600)",
         marker.string()});
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(marker); }));
    EXPECT_TRUE(child.running());
  } // a destructor that did not end it would hang here until the time-out
}

TEST_F(ChildProcessTest, AProgramThatCannotStartGivesMinusOne) {
  ChildProcess child({"/nonexistent/fotoloom-no-such-program"});
  EXPECT_FALSE(child.running());
  EXPECT_EQ(child.wait(), -1);
}

TEST(TestFilesTest, TempFoldersAreNewAndListNamesInUtf8) {
  const auto first = makeTempFolder("fotoloom-files");
  const auto second = makeTempFolder("fotoloom-files");
  EXPECT_NE(first, second);
  EXPECT_TRUE(filesIn(first).empty());
  std::filesystem::create_directory(first / std::filesystem::path(u8"相册 1"));
  EXPECT_EQ(filesIn(first), std::set<std::string>{"相册 1"});
  std::filesystem::remove_all(first);
  std::filesystem::remove_all(second);
}

} // namespace
} // namespace fotoloom::testing
