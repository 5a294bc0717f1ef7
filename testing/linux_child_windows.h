// A Linux program started for a test under Wine through the broker that the
// test stage runs (testing/linux_child_broker.py; its address "127.0.0.1:port"
// in FOTOLOOM_CHILD_BROKER). Wine itself starts Linux programs without a
// handle, exit code or pipes; the broker gives all three over one loopback
// connection, and ends the child when the connection closes.
//
// Threads: the thread that made the object; a reader thread of its own
// takes the broker's messages.
#pragma once

#include <winsock2.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fotoloom::testing {

class LinuxChild {
public:
  // Starts `arguments` (UTF-8; Windows paths among them are translated to
  // the Linux paths they name). With an `output` file, standard output and
  // error go there; without, standard output is kept for readLine(). The
  // child's stdin is a pipe until closeInput(). started() tells whether it
  // runs; the reason it does not is printed.
  explicit LinuxChild(const std::vector<std::string> &arguments,
                      const std::filesystem::path &output = {});
  // Ends the child (SIGTERM) if it runs and waits for it.
  ~LinuxChild();
  LinuxChild(const LinuxChild &) = delete;
  LinuxChild &operator=(const LinuxChild &) = delete;

  bool started() const { return started_; }
  // True until the child has ended.
  bool running();
  // The next line of standard output without its "\n"; none when the child
  // ends, or `limit` passes, before a whole line.
  std::optional<std::string> readLine(std::chrono::milliseconds limit);
  void closeInput();
  void terminate();
  // Waits for the end: the exit code, 128 + the signal, -1 when it did not
  // start or the broker went away.
  int wait();

private:
  void read();
  void command(const char *line);

  SOCKET socket_ = INVALID_SOCKET;
  bool started_ = false;
  std::thread reader_;

  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_.
  std::string output_;
  bool ended_ = false;
  int exitCode_ = -1;
};

} // namespace fotoloom::testing
