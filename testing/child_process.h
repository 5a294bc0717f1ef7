// A program started by a test, with its output in files.
//
// On Windows a program whose name ends in ".exe" is started by
// CreateProcessW; any other (python3, a shell script) is a Linux program,
// which Wine cannot hand back a process handle for, so it is started through
// the broker that the test stage runs (testing/linux_child_broker.py, found
// through FOTOLOOM_CHILD_BROKER). The broker takes an output file only:
// a Linux program given a separate error file, an empty input or
// environment changes is not started there (the reason is printed).
//
// Threads: the thread that made the object.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace fotoloom::testing {

// How a child starts: its standard streams and what its environment
// changes from this process's.
struct ChildSetup {
  // Standard input is empty from the start (the null device) when set,
  // this process's otherwise.
  bool emptyInput = false;
  // Standard output goes to this file (made anew); this process's when
  // empty.
  std::filesystem::path output;
  // Standard error goes to this file (made anew); to `output` when empty.
  std::filesystem::path errors;
  // Applied in order to a copy of this process's environment: a value sets
  // the variable, none removes it (names compare as the system does).
  std::vector<std::pair<std::string, std::optional<std::string>>> environment;
};

class ChildProcess {
public:
  // Starts `arguments` (UTF-8; the first is looked up in PATH) as `setup`
  // says. running() tells whether it started.
  ChildProcess(const std::vector<std::string> &arguments,
               const ChildSetup &setup);
  // The same with this process's input and environment, standard output and
  // error to `output` when it is given.
  explicit ChildProcess(const std::vector<std::string> &arguments,
                        const std::filesystem::path &output = {});
  // Ends a process that still runs (SIGTERM; TerminateProcess for a Windows
  // program) and waits for it.
  ~ChildProcess();
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;

  bool running();
  // Interrupts the child as Ctrl-C in its terminal does (SIGINT). True
  // when the signal went; Windows has no such call for a child without a
  // console of its own, and answers false.
  bool interrupt();
  // Waits for the end; the exit code, or 128 + the signal that ended it,
  // or -1 when it did not start.
  int wait();

private:
  struct State;
  std::unique_ptr<State> state_;
};

} // namespace fotoloom::testing
