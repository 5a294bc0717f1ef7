// What the choice of the photos' folder learns from the system.
#include "platform/user_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/codepage.h"
#include "testing/environment.h"
#include "testing/temp_folder_test.h"

namespace {

using fotoloom::testing::setEnvironment;
using fotoloom::testing::unsetEnvironment;

// Tests change HOME and XDG_CONFIG_HOME, which belong to the whole process, so the fixture records
// both while it is constructed, before the test body runs, and puts them back in TearDown.
class UserFolders : public fotoloom::testing::TempFolderTest {
protected:
  void TearDown() override {
    restore("HOME", home_);
    restore("XDG_CONFIG_HOME", config_);
    TempFolderTest::TearDown();
  }

  // A variable that was unset is removed again, since an empty value is not the same as none.
  static void restore(const char *name, const std::optional<std::string> &was) {
    if (was)
      setEnvironment(name, was->c_str());
    else
      unsetEnvironment(name);
  }

  // Copies the text at once, because a later change of the variable may invalidate what getenv
  // returned.
  static std::optional<std::string> saved(const char *name) {
    const char *value = std::getenv(name);
    return value == nullptr ? std::nullopt : std::optional<std::string>(value);
  }

  std::optional<std::string> home_ = saved("HOME");
  std::optional<std::string> config_ = saved("XDG_CONFIG_HOME");
};

// The entry of the user-dirs file, in each form that file takes, else
// ~/Pictures.
TEST_F(UserFolders, PicturesFollowTheUserDirsFile) {
  struct Case {
    const char *entry; // the file's line; nullptr: no file
    std::string expected;
  };
  const std::string home = root_.string() + "/home";
  // The accepted forms cover $HOME, a trailing slash and a plain absolute path; each rejected
  // entry falls back to ~/Pictures.
  const Case cases[] = {
      {nullptr, home + "/Pictures"},
      {"XDG_PICTURES_DIR=\"$HOME/Bilder\"", home + "/Bilder"},
      {"XDG_PICTURES_DIR=\"$HOME/照片/\"", home + "/照片"},
      {"XDG_PICTURES_DIR=\"/srv/photos\"", "/srv/photos"},
      // The folder turned off, or an entry the shell would not read as one.
      {"XDG_PICTURES_DIR=\"$HOME/\"", home + "/Pictures"},
      {"# XDG_PICTURES_DIR=\"/srv/photos\"", home + "/Pictures"},
      {"XDG_PICTURES_DIR=relative", home + "/Pictures"},
  };
  setEnvironment("HOME", home.c_str());
  const std::string config = root_.string() + "/config";
  setEnvironment("XDG_CONFIG_HOME", config.c_str());
  std::filesystem::create_directories(config);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.entry == nullptr ? "no file" : c.entry);
    // Each round starts without the file, so the null case does not depend on its place in the
    // table.
    std::filesystem::remove(config + "/user-dirs.dirs");
    if (c.entry != nullptr) {
      // The entry stands between two others, so the reader has to skip a line that does not match.
      // The temporary stream closes at the end of the statement, so the text is written out before
      // picturesFolder reads it.
      std::ofstream(config + "/user-dirs.dirs")
          << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
          << c.entry << "\nXDG_MUSIC_DIR=\"$HOME/Music\"\n";
    }
    // The table holds "/" paths, while program paths use backslashes: "/srv/photos" is expected as
    // "\srv\photos".
    std::string expected = c.expected;
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(platform::utf8Text(platform::picturesFolder()), expected);
  }

  // Without XDG_CONFIG_HOME the file is ~/.config's.
  unsetEnvironment("XDG_CONFIG_HOME");
  std::filesystem::create_directories(home + "/.config");
  // The file under config still exists and holds the relative entry, so "Fotos" can only come from
  // this one.
  std::ofstream(home + "/.config/user-dirs.dirs")
      << "XDG_PICTURES_DIR=\"$HOME/Fotos\"\n";
  EXPECT_EQ(platform::utf8Text(platform::picturesFolder()),
            platform::utf8Text(widePath("home\\Fotos")));
}

TEST_F(UserFolders, SystemProgramFoldersAreTheInstallPlaces) {
  struct Case {
    std::u16string folder;
    bool system;
  };
  const Case cases[] = {
      {u"\\usr\\bin", true},
      {u"\\usr", true},
      {u"\\opt\\fotoloom", true},
      {u"\\nix\\store\\abc-fotoloom", true},
      {u"\\usrlocal\\fotoloom", false},
      {u"\\home\\ann\\fotoloom", false},
      {widePath("fotoloom"), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(platform::utf8Text(c.folder));
    EXPECT_EQ(platform::isSystemProgramFolder(c.folder), c.system);
  }
}

// Windows names its install places in the environment too; Linux has none
// of these variables.
TEST_F(UserFolders, WindowsInstallPlacesAreSystemFolders) {
  const char *programFiles = std::getenv("ProgramFiles");
  const char *local = std::getenv("LOCALAPPDATA");
  if (programFiles == nullptr || local == nullptr)
    GTEST_SKIP() << "Windows' own folders";
  const auto wide = [](const std::string &path) {
    return platform::wideFromUtf8(path);
  };
  EXPECT_TRUE(platform::isSystemProgramFolder(
      wide(std::string(programFiles) + "\\Fotoloom")));
  EXPECT_TRUE(platform::isSystemProgramFolder(
      wide(std::string(local) + "\\Programs\\Fotoloom")));
  // Only the program's own folder under Programs counts, not its neighbours.
  EXPECT_FALSE(platform::isSystemProgramFolder(
      wide(std::string(local) + "\\Programs\\Other")));
  EXPECT_FALSE(platform::isSystemProgramFolder(widePath("Fotoloom")));
  EXPECT_FALSE(platform::picturesFolder().empty());
}

TEST_F(UserFolders, WritableFolderIsAnExistingFolderOfOurs) {
  std::filesystem::create_directories(host("ours"));
  // A path that exists but is no folder must be refused too.
  std::ofstream(host("a file")) << "x";
  EXPECT_TRUE(platform::canWriteFolder(widePath("ours")));
  EXPECT_FALSE(platform::canWriteFolder(widePath("missing")));
  EXPECT_FALSE(platform::canWriteFolder(widePath("a file")));
  EXPECT_FALSE(platform::canWriteFolder(u""));
}

TEST_F(UserFolders, TypedPathsBecomeAbsolute) {
  const std::filesystem::path here = std::filesystem::current_path();
  // The working folder is shared by the whole process, so both results are taken first and it is
  // put back before they are checked.
  std::filesystem::current_path(root_);
  // Neither "a" nor "b" is created here, so the path need not exist.
  const std::u16string relative = platform::absoluteProgramPath("a/../b/c");
  const std::u16string absolute =
      platform::absoluteProgramPath(root_.string() + "/d");
  std::filesystem::current_path(here);
  EXPECT_EQ(relative, widePath("b\\c"));
  EXPECT_EQ(absolute, widePath("d"));
  EXPECT_EQ(platform::absoluteProgramPath(""), u"");
}

} // namespace
