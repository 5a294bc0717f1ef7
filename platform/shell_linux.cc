/*
 * Opens a file by starting xdg-open as a detached process and turns the outcome into a
 * Windows-style code. Both entry points convert their texts to UTF-8 and pass through the shared
 * checks, which call back into the launch here. The launch forks twice: the middle child exits at
 * once and is reaped, while the grandchild becomes xdg-open. A pipe carries a failure record back,
 * and its closing without one means success.
 */
#include "platform/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/codepage.h"
#include "platform/shell_call.h"

namespace {

// Any value above 32 tells the caller of success.
constexpr INT kLaunched = 42;
constexpr INT kFileNotFound = 2;
constexpr INT kPathNotFound = 3;

// What the launched child reports through its pipe when it cannot start
// xdg-open; nothing arrives when it could.
struct ChildFailure {
  int stage; // 0: fork, 1: chdir, 2: exec
  int error;
};

INT resultOf(const ChildFailure &failure) {
  switch (failure.error) {
  case ENOENT:
  case ENOTDIR:
    // The same error means different things by stage: ENOENT from chdir is a missing directory
    // (3), from exec a missing program (2).
    return failure.stage == 1 ? kPathNotFound : kFileNotFound;
  case EACCES:
  case EPERM:
    return SE_ERR_ACCESSDENIED;
  default:
    return SE_ERR_OOM;
  }
}

// The executable named `name` in PATH, or empty.
std::string findInPath(std::string_view name) {
  const char *variable = std::getenv("PATH");
  const std::string_view path =
      variable != nullptr ? variable : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // Running on while start equals the size lets a trailing empty entry count: "/bin:" has size 5,
  // and the second round starts at 5 and searches the current directory.
  while (start <= path.size()) {
    std::size_t end = path.find(':', start);
    if (end == std::string_view::npos)
      end = path.size();
    std::string candidate(path.substr(start, end - start));
    if (candidate.empty())
      candidate = ".";
    candidate += '/';
    candidate += name;
    struct stat status {};
    // Directories often carry the execute bit too, so access alone would accept one.
    if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

void report(int fd, int stage) {
  // Reads errno, so it must come straight after the failed call.
  const ChildFailure failure{stage, errno};
  (void)!::write(fd, &failure, sizeof failure);
}

// Starts xdg-open through a child that exits at once, so that xdg-open
// belongs to init and nothing of ours needs to wait for it. Only
// async-signal-safe calls are made after the fork.
INT launchWithXdgOpen(const platform::ShellCall &call) {
  // All that allocates memory happens before the fork: in the child, another thread's heap lock
  // could stay held forever.
  const std::string program = findInPath("xdg-open");
  if (program.empty())
    return kFileNotFound;
  const std::vector<std::string> arguments = platform::shellOpenArguments(call);
  std::vector<char *> argv;
  // These pointers reach into `arguments`, which must stay unchanged until the exec.
  for (const std::string &argument : arguments)
    argv.push_back(const_cast<char *>(argument.c_str()));
  argv.push_back(nullptr);
  const char *directory =
      call.directory.empty() ? nullptr : call.directory.c_str();

  int pipeEnds[2];
  // Close-on-exec makes a successful exec close the write end, and that end of file is how the
  // parent learns of success.
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
    return SE_ERR_OOM;
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    const pid_t grandchild = ::fork();
    if (grandchild != 0) {
      if (grandchild < 0)
        report(pipeEnds[1], 0);
      ::_exit(0);
    }
    // Our descriptors and signal settings are no business of the handler.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // The blocked mask and ignored signals survive an exec, so both are reset here for xdg-open.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    if (directory != nullptr && ::chdir(directory) != 0) {
      // The pipe can still be written: the descriptors were only marked to close on exec, not
      // closed.
      report(pipeEnds[1], 1);
      ::_exit(127);
    }
    ::execv(program.c_str(), argv.data());
    report(pipeEnds[1], 2);
    ::_exit(127);
  }
  ::close(pipeEnds[1]);
  if (child < 0) {
    ::close(pipeEnds[0]);
    return SE_ERR_OOM;
  }
  int status = 0;
  // Reaps the middle child, which exits right after its own fork, so this wait is short.
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  ChildFailure failure{};
  ssize_t got;
  // Blocks until a record arrives or the last write end closes. The parent had to close its own
  // write end first, or the end of file would never come.
  while ((got = ::read(pipeEnds[0], &failure, sizeof failure)) < 0 &&
         errno == EINTR) {
  }
  ::close(pipeEnds[0]);
  return got == sizeof failure ? resultOf(failure) : kLaunched;
}

std::string utf8Of(LPCSTR text) {
  // A null text becomes empty, so a null file is later answered as not found.
  return text == nullptr ? std::string() : platform::utf8Text(text);
}

std::string utf8Of(LPCWSTR text) {
  return text == nullptr ? std::string()
                         : platform::utf8Text(std::u16string_view(text));
}

HINSTANCE shellExecute(const platform::ShellCall &call);

} // namespace

namespace platform {

std::vector<std::string> shellOpenArguments(const ShellCall &call) {
  std::string target = call.file;
  if (!target.empty() && target[0] == '-')
    target.insert(0, "./");
  return {"xdg-open", target};
}

} // namespace platform

HINSTANCE ShellExecuteA(HWND, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                        LPCSTR directory, INT showCmd) {
  // Only a null verb means "open"; an empty one stays empty and is refused by the verb check.
  return shellExecute(
      {operation == nullptr ? std::string("open") : utf8Of(operation),
       utf8Of(file), utf8Of(parameters), utf8Of(directory), showCmd});
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR operation, LPCWSTR file,
                        LPCWSTR parameters, LPCWSTR directory, INT showCmd) {
  return shellExecute(
      {operation == nullptr ? std::string("open") : utf8Of(operation),
       utf8Of(file), utf8Of(parameters), utf8Of(directory), showCmd});
}

namespace {

HINSTANCE shellExecute(const platform::ShellCall &call) {
  // Capturing by reference is enough, since shellResult runs the launch, if at all, before it
  // returns.
  return platform::internal::shellResult(
      call, [&call] { return launchWithXdgOpen(call); });
}

} // namespace
