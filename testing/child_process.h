// A program started by a test, with its output in a file.
//
// On Windows a program whose name ends in ".exe" is started by
// CreateProcessW; any other (python3, a shell script) is a Linux program,
// which Wine cannot hand back a process handle for, so it is started through
// the broker that the test stage runs (testing/linux_child_broker.py, found
// through FOTOLOOM_CHILD_BROKER).
//
// Threads: the thread that made the object.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fotoloom::testing {

class ChildProcess {
public:
  // Starts `arguments` (the first is looked up in PATH) with this
  // process's environment, standard output and error to `output` when it is
  // given. running() tells whether it started.
  explicit ChildProcess(const std::vector<std::string> &arguments,
                        const std::filesystem::path &output = {});
  // Ends a process that still runs (SIGTERM; TerminateProcess for a Windows
  // program) and waits for it.
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  bool running();
  // Waits for the end; the exit code, or 128 + the signal that ended it,
  // or -1 when it did not start.
  int wait();

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace fotoloom::testing
