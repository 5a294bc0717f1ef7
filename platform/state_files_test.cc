/*
 * Runs appends and moves on real files in a temporary folder, and the state folder lookup on a
 * changed environment. File tests name files by program path for the calls under test and read
 * them back through root_. The lookup test saves both variables first, so later tests find them as
 * they were.
 */
#include "platform/state_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "testing/environment.h"
#include "testing/temp_folder_test.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> bytesOf(std::string_view text) {
  return {text.begin(), text.end()};
}

std::string contentOf(const fs::path &path) {
  return fotoloom::testing::readFileBytes(path);
}

class StateFilesTest : public fotoloom::testing::TempFolderTest {};

TEST_F(StateFilesTest, AppendsAtTheEndAndCreatesTheFile) {
  ASSERT_TRUE(platform::appendToFile(programPath("log"), bytesOf("one\n")));
  ASSERT_TRUE(platform::appendToFile(programPath("log"), bytesOf("two\n")));
  EXPECT_EQ(contentOf(root_ / "log"), "one\ntwo\n");
  // Cleared first, so that an error left by an earlier call cannot satisfy the check below.
  SetLastError(0);
  // The parent folder is missing: appending creates the file, never its folder.
  EXPECT_FALSE(
      platform::appendToFile(programPath("missing\\log"), bytesOf("x")));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(StateFilesTest, MovesAFileReplacingOnlyWhenAsked) {
  std::ofstream(root_ / "new") << "new";
  std::ofstream(root_ / "old") << "old";
  SetLastError(0);
  EXPECT_FALSE(
      MoveFileExA(programPath("new").c_str(), programPath("old").c_str(), 0));
  // The refused move must leave the target's content alone, which the next line checks.
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(contentOf(root_ / "old"), "old");

  EXPECT_TRUE(MoveFileExA(programPath("new").c_str(),
                          programPath("old").c_str(),
                          MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(contentOf(root_ / "old"), "new");
  EXPECT_FALSE(fs::exists(root_ / "new"));
  EXPECT_TRUE(
      MoveFileExA(programPath("old").c_str(), programPath("moved").c_str(), 0));
  EXPECT_EQ(contentOf(root_ / "moved"), "new");
}

// Restores an environment variable at the end of a test.
class SavedVariable {
public:
  // Keeps the pointer, not a copy, so `name` must outlive this object; the string literals used
  // here do.
  explicit SavedVariable(const char *name) : name_(name) {
    // The value is copied at once because a later change to the environment may invalidate what
    // getenv returned.
    if (const char *value = std::getenv(name))
      value_ = value;
  }
  ~SavedVariable() {
    // An empty optional means the variable was unset, which differs from set but empty, so it is
    // unset again.
    if (value_)
      fotoloom::testing::setEnvironment(name_, value_->c_str());
    else
      fotoloom::testing::unsetEnvironment(name_);
  }
  SavedVariable(const SavedVariable &) = delete;
  SavedVariable &operator=(const SavedVariable &) = delete;

private:
  const char *name_;
  std::optional<std::string> value_;
};

TEST(UserStateFolder, FollowsTheXdgRules) {
  // Both are saved before the loop changes them, and their destructors restore them even if the
  // test returns early.
  const SavedVariable state("XDG_STATE_HOME");
  const SavedVariable home("HOME");
  struct Case {
    const char *state; // null: unset
    const char *home;
    const char *folder;
  };
  // In order: an absolute XDG_STATE_HOME wins and loses its trailing slash; a relative, empty or
  // unset one gives way to HOME; names outside ASCII, even outside the BMP, survive; with neither
  // usable the result is empty.
  const Case cases[] = {
      {"/var/state/", "/home/u", "\\var\\state"},
      {"relative/state", "/home/u", "\\home\\u\\.local\\state"},
      {"", "/home/u", "\\home\\u\\.local\\state"},
      {nullptr, "/home/用户", "\\home\\用户\\.local\\state"},
      {nullptr, "/home/😀", "\\home\\😀\\.local\\state"},
      {nullptr, nullptr, ""},
      {nullptr, "relative", ""},
  };
  for (const Case &c : cases) {
    // Names the expected folder in a failure message, as all cases share one assertion.
    SCOPED_TRACE(c.folder);
    for (const auto &[name, value] :
         {std::pair{"XDG_STATE_HOME", c.state}, std::pair{"HOME", c.home}}) {
      if (value)
        fotoloom::testing::setEnvironment(name, value);
      else
        fotoloom::testing::unsetEnvironment(name);
    }
    EXPECT_EQ(platform::userStateFolder(), platform::wideFromUtf8(c.folder));
  }
}

} // namespace
