// Closing the window while job threads block ends the process with code 0
// within a couple of seconds: the probe and the real program as child
// processes.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

namespace {

using Clock = std::chrono::steady_clock;

struct ChildResult {
  int exitCode = -1;
  std::chrono::milliseconds took{0};
  std::string output;
};

// Runs `arguments` with the environment plus `extra`; answers its exit code
// (or -1 when it did not exit normally), its wall time and its stdout.
ChildResult runChild(const std::vector<std::string> &arguments,
                     const std::vector<std::string> &extra) {
  std::vector<std::string> environment(extra);
  for (char **entry = environ; *entry != nullptr; ++entry) {
    environment.emplace_back(*entry);
  }
  auto pointers = [](std::vector<std::string> &texts) {
    std::vector<char *> list;
    for (std::string &text : texts)
      list.push_back(text.data());
    list.push_back(nullptr);
    return list;
  };
  std::vector<std::string> argv(arguments);
  std::vector<char *> argvList = pointers(argv);
  std::vector<char *> envList = pointers(environment);

  int out[2];
  EXPECT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  ChildResult result;
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argvList[0], &actions, nullptr,
                                  argvList.data(), envList.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    ADD_FAILURE() << "cannot start " << arguments[0];
    return result;
  }
  char buffer[512];
  ssize_t got;
  while ((got = read(out[0], buffer, sizeof buffer)) > 0) {
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  result.took = std::chrono::duration_cast<std::chrono::milliseconds>(
      Clock::now() - start);
  if (WIFEXITED(status))
    result.exitCode = WEXITSTATUS(status);
  return result;
}

std::string fromEnvironment(const char *name) {
  const char *value = std::getenv(name);
  return value == nullptr ? std::string() : value;
}

// The probe's own measure of the shut-down: from the close to the end of
// the program's start routine.
long shutDownMs(const std::string &output) {
  const std::size_t at = output.find("shut-down ms: ");
  return at == std::string::npos ? -1 : std::atol(output.c_str() + at + 14);
}

TEST(ShutdownTest, ClosingEndsBlockedJobThreadsAndExitsWithZero) {
  const std::string probe = fromEnvironment("FOTOLOOM_SHUTDOWN_PROBE");
  ASSERT_FALSE(probe.empty());
  // Every thread in slots 1 to 3 blocks in a pause, a wait, or a window
  // call (one page task asks the window too).
  for (const char *mode : {"pause", "wait", "window-call"}) {
    SCOPED_TRACE(mode);
    const ChildResult child = runChild({probe, mode}, {});
    EXPECT_EQ(child.exitCode, 0) << child.output;
    const long ms = shutDownMs(child.output);
    EXPECT_GE(ms, 0) << child.output;
    EXPECT_LT(ms, 2000) << child.output;
    EXPECT_NE(child.output.find("slots 4 and 5 null: 1"), std::string::npos)
        << child.output;
  }
}

TEST(ShutdownTest, AThreadThatCannotBeUnwoundStillLetsTheProcessExit) {
  const std::string probe = fromEnvironment("FOTOLOOM_SHUTDOWN_PROBE");
  ASSERT_FALSE(probe.empty());
  // The stop's bounded wait runs out; the process leaves with code 0
  // without releasing what the spinning thread might still touch.
  const ChildResult child = runChild({probe, "spin"}, {});
  EXPECT_EQ(child.exitCode, 0) << child.output;
  EXPECT_EQ(shutDownMs(child.output), -1) << child.output;
  EXPECT_LT(child.took, std::chrono::seconds(20));
}

TEST(ShutdownTest, TheProgramClosedDuringItsSignInExitsWithZero) {
  const std::string program = fromEnvironment("FOTOLOOM_PROGRAM");
  ASSERT_FALSE(program.empty());
  // The login host refuses at once, so the login loop fetches a new code
  // and pauses over and over until the window closes.
  const ChildResult child = runChild(
      {program},
      {"FOTOLOOM_LOGIN_HOST=127.0.0.1:9", "FOTOLOOM_MAIN_SITE=127.0.0.1:9",
       "FOTOLOOM_ALBUM_HOST=127.0.0.1:9", "FOTOLOOM_QUIT_AFTER_MS=700"});
  EXPECT_EQ(child.exitCode, 0) << child.output;
  EXPECT_LT(child.took, std::chrono::milliseconds(700 + 4000));
}

} // namespace
