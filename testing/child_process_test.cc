/*
 * Checks ChildProcess from the outside: exit codes, where the two output streams land, what the
 * child sees of its environment, and how a child ends that is still running or never started. Each
 * child test works in a temporary folder of its own, which the fixture removes afterwards. The
 * setup tests run the small probe program named by FOTOLOOM_CHILD_PROBE, the others mostly Python.
 * The last test covers the temporary folder helpers instead.
 */
#include "testing/child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "testing/environment.h"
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
  // Exit code 3 differs both from success and from the -1 of a failed start, so it must have come
  // from the script itself.
  ChildProcess child({"python3", "-c",
                      "import sys; print('said \"so\"'); "
                      "print('err', file=sys.stderr); sys.exit(3)"},
                     output);
  EXPECT_EQ(child.wait(), 3);
  EXPECT_FALSE(child.running());
  EXPECT_EQ(readFileBytes(output), "said \"so\"\nerr\n");
}

// The probe program, built for this system.
std::string probe() { return std::getenv("FOTOLOOM_CHILD_PROBE"); }

TEST_F(ChildProcessTest, ASetupSendsTheErrorsApartOrWithTheOutput) {
  struct Case {
    bool apart;
    const char *output;
    const char *errors;
  };
  // With both streams in one file the order is fixed, because the probe flushes its standard
  // output before it writes the error line.
  for (const Case &c : {Case{true, "input 0\n", "to the errors\n"},
                        Case{false, "input 0\nto the errors\n", ""}}) {
    SCOPED_TRACE(c.apart);
    ChildSetup setup;
    setup.emptyInput = true;
    setup.output = folder_ / "output.txt";
    if (c.apart)
      setup.errors = folder_ / "errors.txt";
    ChildProcess child({probe(), "5"}, setup);
    EXPECT_EQ(child.wait(), 5);
    EXPECT_EQ(readFileBytes(setup.output), c.output);
    // In the second case nobody creates this file, so the comparison with "" relies on
    // readFileBytes giving an empty text for a missing one.
    EXPECT_EQ(readFileBytes(folder_ / "errors.txt"), c.errors);
    std::filesystem::remove(setup.output);
    // Without this the second case would read the error line left by the first. Removing a file
    // that does not exist is no error.
    std::filesystem::remove(folder_ / "errors.txt");
  }
}

TEST_F(ChildProcessTest, ASetupChangesTheChildsEnvironmentOnly) {
  setEnvironment("FOTOLOOM_PROBE_KEPT", "kept");
  setEnvironment("FOTOLOOM_PROBE_GONE", "gone");
  setEnvironment("FOTOLOOM_PROBE_CHANGED", "old");
  ChildSetup setup;
  setup.emptyInput = true;
  setup.output = folder_ / "output.txt";
  // Covers removing a set variable, setting one twice so that the later value must win, adding a
  // new one, and removing one that was never there.
  setup.environment = {{"FOTOLOOM_PROBE_GONE", std::nullopt},
                       {"FOTOLOOM_PROBE_CHANGED", "first"},
                       {"FOTOLOOM_PROBE_CHANGED", "new value"},
                       {"FOTOLOOM_PROBE_NEW", "added"},
                       {"FOTOLOOM_PROBE_NEVER", std::nullopt}};
#ifdef _WIN32
  // Windows names compare without regard to case.
  setup.environment.emplace_back("fotoloom_probe_kept", "kept by another case");
  // The change above replaces the inherited "kept", although its name is written in lower case and
  // the probe asks in upper case.
  const std::string kept = "kept by another case";
#else
  const std::string kept = "kept";
#endif
  ChildProcess child({probe(), "0", "FOTOLOOM_PROBE_KEPT",
                      "FOTOLOOM_PROBE_GONE", "FOTOLOOM_PROBE_CHANGED",
                      "FOTOLOOM_PROBE_NEW", "FOTOLOOM_PROBE_NEVER"},
                     setup);
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(readFileBytes(setup.output),
            "input 0\nFOTOLOOM_PROBE_KEPT " + kept +
                "\nFOTOLOOM_PROBE_GONE unset\n"
                "FOTOLOOM_PROBE_CHANGED new value\nFOTOLOOM_PROBE_NEW added\n"
                "FOTOLOOM_PROBE_NEVER unset\nto the errors\n");
  // The changes went into a copy, so this process must still have its old values and must not have
  // gained the new one.
  EXPECT_STREQ(std::getenv("FOTOLOOM_PROBE_GONE"), "gone");
  EXPECT_STREQ(std::getenv("FOTOLOOM_PROBE_CHANGED"), "old");
  EXPECT_EQ(std::getenv("FOTOLOOM_PROBE_NEW"), nullptr);
  // The variables belong to the whole test process and would otherwise leak into later tests.
  for (const char *name :
       {"FOTOLOOM_PROBE_KEPT", "FOTOLOOM_PROBE_GONE", "FOTOLOOM_PROBE_CHANGED"})
    unsetEnvironment(name);
}

TEST_F(ChildProcessTest, EndsAProgramThatStillRunsWhenDestroyed) {
  const auto marker = folder_ / "started";
  {
    ChildProcess child(
        {"python3", "-c",
         "import sys, time; open(sys.argv[1], 'w').close(); time.sleep(600)",
         marker.string()});
    // The script creates the marker before it sleeps, so from here on the child is known to be
    // past Python's start-up and has up to 600 seconds left to run.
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
  // The u8 literal makes the path from UTF-8 whatever the system's narrow encoding is; the name
  // has a space and characters outside ASCII, and must come back unchanged.
  std::filesystem::create_directory(first / std::filesystem::path(u8"相册 1"));
  EXPECT_EQ(filesIn(first), std::set<std::string>{"相册 1"});
  std::filesystem::remove_all(first);
  std::filesystem::remove_all(second);
}

} // namespace
} // namespace fotoloom::testing
