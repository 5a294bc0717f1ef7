// A program started by a test, with its output in a file.
//
// Threads: the thread that made the object.
#pragma once

#include <filesystem>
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
  // Ends a process that still runs (SIGTERM) and waits for it.
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  bool running();
  // Waits for the end; the exit code, or 128 + the signal that ended it,
  // or -1 when it did not start.
  int wait();

private:
  int pid_ = -1;
  int status_ = -1;
};

} // namespace fotoloom::testing
