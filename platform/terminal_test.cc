/*
 * Checks that private temporary folders are new, empty and in the right place, that the program
 * name is left out of the words, and that a plain file is not taken for a terminal. The folders
 * are made through a helper that deletes them when the test ends.
 */
#include "platform/terminal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Removes the folders a test made, also when it fails.
class Folders {
public:
  // The error_code form keeps remove_all from throwing out of a destructor.
  ~Folders() {
    std::error_code error;
    for (const fs::path &folder : made_)
      fs::remove_all(folder, error);
  }
  fs::path make(std::string_view prefix) {
    fs::path folder = platform::makePrivateTempFolder(prefix);
    // An empty path means that no folder was made, so there is nothing to remove later.
    if (!folder.empty())
      made_.push_back(folder);
    return folder;
  }

private:
  std::vector<fs::path> made_;
};

TEST(PrivateTempFolderTest, EachCallMakesANewEmptyFolderOfTheUsersOwn) {
  Folders folders;
  std::set<fs::path> seen;
  for (int i = 0; i < 3; ++i) {
    const fs::path folder = folders.make("fotoloom-terminal-test-");
    ASSERT_FALSE(folder.empty());
    // insert reports false for a path seen before, which would mean a folder was handed out twice.
    EXPECT_TRUE(seen.insert(folder).second) << folder;
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_empty(folder));
    // Compared with a trailing separator on both, which Windows' own
    // temporary path has.
    EXPECT_EQ(folder.parent_path() / "", fs::temp_directory_path() / "");
    EXPECT_TRUE(
        folder.filename().string().starts_with("fotoloom-terminal-test-"));
#ifndef _WIN32
    // Nobody but the owner may look into it.
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all,
              fs::perms::owner_all);
#endif
  }
}

TEST(CommandLineTest, WordsFollowTheProgramName) {
#ifdef _WIN32
  GTEST_SKIP() << "the words come from the process's own command line";
#else
  char program[] = "fotoloom-cli";
  char first[] = "download";
  char second[] = "--dest=相册";
  // Ends with a null pointer, as the argv of main does.
  char *argv[] = {program, first, second, nullptr};
  EXPECT_EQ(platform::commandLineWords(3, argv),
            (std::vector<std::string>{"download", "--dest=相册"}));
  EXPECT_TRUE(platform::commandLineWords(1, argv).empty());
#endif
}

TEST(TerminalTest, AFileIsNoTerminal) {
  // tmpfile opens an ordinary file that is deleted when it is closed.
  std::FILE *file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  EXPECT_FALSE(platform::isTerminal(file));
  std::fclose(file);
}

} // namespace
