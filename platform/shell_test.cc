/*
 * Checks that ShellExecuteA and ShellExecuteW turn a request into the right launch, return the
 * right code and refuse what they cannot open. Some tests swap the launcher for one that only
 * records the call, so they see the texts exactly as they arrive. Another looks at the argument
 * list built for xdg-open without starting anything. The rest run the real launcher against a
 * script found through PATH and read back the file it wrote.
 */
#include "platform/shell.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"

namespace {

namespace fs = std::filesystem;

// The HINSTANCE is a number in pointer form: above 32 means success, and a smaller value is an
// error code.
int resultOf(HINSTANCE instance) {
  return static_cast<int>(reinterpret_cast<std::intptr_t>(instance));
}

// Stands in for the launcher while it lives. The installed lambda holds this object's address, so
// the destructor must take it out again before `calls` is gone.
class RecordingLauncher {
public:
  RecordingLauncher() {
    platform::testing::setShellLauncher([this](const platform::ShellCall &c) {
      calls.push_back(c);
      // Any number above 32 would do here, since the tests only check that success is passed back.
      return 42;
    });
  }
  ~RecordingLauncher() { platform::testing::setShellLauncher({}); }

  std::vector<platform::ShellCall> calls;
};

TEST(ShellExecute, HandsTheCallToTheLauncherAsUtf8) {
  RecordingLauncher launcher;
  // The A form takes text in the program's code page, so the UTF-8 literal is converted first; the
  // launcher must get the UTF-8 back.
  const std::string file = platform::programText("https://example.com/联系");
  EXPECT_GT(resultOf(ShellExecuteA(nullptr, "open", file.c_str(), "",
                                   platform::programText("\\目录").c_str(),
                                   SW_SHOWNORMAL)),
            32);
  // Stops the test on a wrong count, because the next line indexes the vector.
  ASSERT_EQ(launcher.calls.size(), 1u);
  const platform::ShellCall &call = launcher.calls[0];
  EXPECT_EQ(call.verb, "open");
  EXPECT_EQ(call.file, "https://example.com/联系");
  EXPECT_EQ(call.parameters, "");
  EXPECT_EQ(call.directory, "\\目录");
  EXPECT_EQ(call.show, SW_SHOWNORMAL);

  // A null verb is "open"; null texts are empty.
  EXPECT_GT(resultOf(ShellExecuteA(nullptr, nullptr, "a.txt", nullptr, nullptr,
                                   SW_HIDE)),
            32);
  ASSERT_EQ(launcher.calls.size(), 2u);
  EXPECT_EQ(launcher.calls[1].verb, "open");
  EXPECT_EQ(launcher.calls[1].directory, "");
}

TEST(ShellExecute, WideTextsArePassedOnWhole) {
  RecordingLauncher launcher;
  // Code page 936 has no emoji, so the name survives only if the wide text is never narrowed on
  // its way.
  EXPECT_GT(resultOf(ShellExecuteW(nullptr, u"open", u"/相册/旅行😀", u"",
                                   nullptr, SW_SHOWNORMAL)),
            32);
  ASSERT_EQ(launcher.calls.size(), 1u);
  EXPECT_EQ(launcher.calls[0].verb, "open");
  EXPECT_EQ(launcher.calls[0].file, "/相册/旅行😀");
  EXPECT_EQ(resultOf(ShellExecuteW(nullptr, u"print", u"a", u"", u"", 1)),
            SE_ERR_NOASSOC);
  EXPECT_EQ(resultOf(ShellExecuteW(nullptr, nullptr, nullptr, u"", u"", 1)), 2);
  // Still the one call from above: the refused verb and the null file never reached the launcher.
  EXPECT_EQ(launcher.calls.size(), 1u);
}

TEST(ShellExecute, RefusesOtherVerbsAndMissingFiles) {
  RecordingLauncher launcher;
  EXPECT_EQ(resultOf(ShellExecuteA(nullptr, "print", "a.txt", "", "", 1)),
            SE_ERR_NOASSOC);
  EXPECT_EQ(resultOf(ShellExecuteA(nullptr, "open", "", "", "", 1)), 2);
  EXPECT_EQ(resultOf(ShellExecuteA(nullptr, "open", nullptr, "", "", 1)), 2);
  EXPECT_TRUE(launcher.calls.empty());
}

TEST(ShellOpenArguments, AreXdgOpenAndTheFile) {
  struct Case {
    const char *file;
    std::vector<std::string> argv;
  };
  // Quotes, spaces and $( ) stay as they are, because the file is one argv entry and no shell
  // reads it. A name that begins with a dash gets "./" in front, or xdg-open would take it for an
  // option.
  const Case cases[] = {
      {"https://example.com/a b?c=\"d\";e",
       {"xdg-open", "https://example.com/a b?c=\"d\";e"}},
      {"/home/u/$(x) `y`.jpg", {"xdg-open", "/home/u/$(x) `y`.jpg"}},
      {"--help", {"xdg-open", "./--help"}},
  };
  for (const Case &c : cases) {
    platform::ShellCall call;
    call.verb = "open";
    call.file = c.file;
    EXPECT_EQ(platform::shellOpenArguments(call), c.argv);
  }
}

// A stand-in xdg-open on PATH records its arguments and working folder, so
// the real launcher runs without opening anything.
class FakeXdgOpen : public ::testing::Test {
protected:
  void SetUp() override {
    std::string pattern = fs::temp_directory_path() / "shell-test-XXXXXX";
    // mkdtemp writes the final name over the X characters, so root_ is taken from the pattern only
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    fs::create_directory(root_ / "bin");
    const fs::path script = root_ / "bin" / "xdg-open";
    // The script writes out.tmp and renames it at the end, so a reader that finds "out" finds it
    // complete. It calls mv by its full path because PATH holds nothing but the test's own folder.
    // The stream is a temporary and is closed when this statement ends, before the script can be
    // run.
    std::ofstream(script) << "#!/bin/sh\n"
                             "pwd > \""
                          << (root_ / "out.tmp").string()
                          << "\"\nfor a; do echo \"$a\"; done >> \""
                          << (root_ / "out.tmp").string() << "\"\n/bin/mv \""
                          << (root_ / "out.tmp").string() << "\" \""
                          << (root_ / "out").string() << "\"\n";
    fs::permissions(script, fs::perms::owner_all);
    const char *path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    // PATH is replaced, not extended, so that an installed xdg-open can never be started, even
    // after a test deletes the script.
    setenv("PATH", (root_ / "bin").c_str(), 1);
  }
  void TearDown() override {
    setenv("PATH", savedPath_.c_str(), 1);
    fs::remove_all(root_);
  }

  // What the stand-in wrote, once it has run.
  std::string output() {
    // The script may still be running when ShellExecuteA returns, so this polls for up to 500
    // times 10 ms, five seconds. After that the file cannot be opened and the result is empty,
    // which fails the caller's comparison.
    for (int i = 0; i < 500 && !fs::exists(root_ / "out"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(root_ / "out");
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path root_;
  std::string savedPath_;
};

TEST_F(FakeXdgOpen, StartsXdgOpenWithoutAShellAndLeavesNoChild) {
  const std::string file =
      platform::programText("https://example.com/$(id);联系");
  const std::string folder = root_.string();
  EXPECT_GT(resultOf(ShellExecuteA(nullptr, "open", file.c_str(), "",
                                   folder.c_str(), SW_SHOWNORMAL)),
            32);
  // The first line is the working folder. The second shows $(id) and the semicolon untouched,
  // which a shell would have acted on.
  EXPECT_EQ(output(), folder + "\nhttps://example.com/$(id);联系\n");
  // The child that started it has been reaped, and xdg-open is not ours.
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  // ECHILD means that this process has no child at all; a running one would have given 0, an ended
  // but unreaped one its process id.
  EXPECT_EQ(errno, ECHILD);
}

TEST_F(FakeXdgOpen, ReportsWhatCannotBeStarted) {
  const std::string missing = (root_ / "missing").string();
  // A working folder that does not exist gives 3, path not found, although xdg-open itself is
  // there.
  EXPECT_EQ(resultOf(ShellExecuteA(nullptr, "open", "https://example.com/", "",
                                   missing.c_str(), SW_SHOWNORMAL)),
            3);
  // With the script gone the PATH search finds nothing, which gives 2, file not found.
  fs::remove(root_ / "bin" / "xdg-open");
  EXPECT_EQ(resultOf(ShellExecuteA(nullptr, "open", "https://example.com/", "",
                                   "", SW_SHOWNORMAL)),
            2);
  EXPECT_FALSE(fs::exists(root_ / "out"));
}

} // namespace
