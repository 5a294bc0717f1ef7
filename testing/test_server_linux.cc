/*
 * Runs the scripted server as a Python child process whose life is tied to the TestServer object.
 * The constructor makes a folder for the log, starts the child and blocks until it prints its
 * port; the destructor ends and reaps the child, then removes the folder. Certificates come from a
 * separate, short run of the same script on first need, and later HTTPS servers in the process
 * share them.
 */
#include "testing/test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "testing/test_files.h"

extern char **environ;

namespace fotoloom::testing {
namespace {

std::string scriptPath() {
  return (sourceFolder() / "testing" / "test_server.py").string();
}

// Runs argv without a shell; the child's stdin and stdout are pipes when the
// descriptors are given.
pid_t spawn(const std::vector<std::string> &args, int *childStdin,
            int *childStdout) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (childStdin != nullptr) {
    // Close-on-exec keeps the original pipe ends out of this child and of others started later;
    // the copy made by the dup2 action does not carry the flag.
    if (pipe2(in, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  }
  if (childStdout != nullptr) {
    if (pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  }
  std::vector<char *> argv;
  for (const std::string &arg : args)
    argv.push_back(const_cast<char *>(arg.c_str()));
  // The pointers refer to the strings in `args`, which outlive the call, and posix_spawnp needs
  // the null to find the end.
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (childStdin != nullptr) {
    ::close(in[0]);
    *childStdin = in[1];
  }
  // The parent gives up its copy of the write end, so that reading reports end of file once the
  // child is gone.
  if (childStdout != nullptr) {
    ::close(out[1]);
    *childStdout = out[0];
  }
  if (failed != 0)
    throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

} // namespace

// The value -1 marks a pipe or child that was not started, which the destructor skips.
struct TestServer::Process {
  pid_t pid = -1;
  int stdinPipe = -1;
};

const std::string &testCertificateFolder() {
  static std::once_flag once;
  static std::string folder;
  // Concurrent callers wait here for the first one. If the lambda throws, the flag stays unset and
  // the next call tries again with a new folder.
  std::call_once(once, [] {
    folder = makeTempFolder("fotoloom-http").string();
    const pid_t pid = spawn({"python3", scriptPath(), "make-certs", folder},
                            nullptr, nullptr);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("making the test certificates failed");
    setenv("SSL_CERT_FILE", (folder + "/ca.pem").c_str(), 1);
    // Registered after `folder` was constructed, so at exit this handler runs before the string is
    // destroyed.
    std::atexit([] { std::filesystem::remove_all(folder); });
  });
  return folder;
}

TestServer::TestServer(Tls tls)
    : secure_(tls != Tls::none), process_(std::make_unique<Process>()) {
  folder_ = makeTempFolder("fotoloom-http").string();
  logPath_ = folder_ + "/requests.log";
  std::vector<std::string> args = {"python3", scriptPath(), "serve", logPath_};
  if (secure_) {
    const std::string &certs = testCertificateFolder();
    const std::string name = tls == Tls::trusted ? "server" : "untrusted";
    args.push_back(certs + "/" + name + ".pem");
    args.push_back(certs + "/" + name + ".key");
  }
  int output = -1;
  process_->pid = spawn(args, &process_->stdinPipe, &output);
  std::string line;
  char c = 0;
  // The ten seconds apply to each byte, not to the whole line. A timeout, end of file or the
  // newline ends the loop.
  pollfd waiting{output, POLLIN, 0};
  while (poll(&waiting, 1, 10000) == 1 && ::read(output, &c, 1) == 1 &&
         c != '\n')
    line += c;
  ::close(output);
  // An empty or non-numeric line gives 0, so a silent child fails the same check.
  port_ = std::atoi(line.c_str());
  if (port_ <= 0)
    throw std::runtime_error("the test server did not start");
}

TestServer::~TestServer() {
  if (process_->stdinPipe >= 0)
    ::close(process_->stdinPipe);
  if (process_->pid > 0) {
    // Waiting after the signal reaps the child and ensures it has stopped using the log before the
    // folder goes.
    kill(process_->pid, SIGTERM);
    int status = 0;
    waitpid(process_->pid, &status, 0);
  }
  // The overload with an error code keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

int unusedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, which asks the system to choose a free one; getsockname then
  // reads the choice back.
  bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

} // namespace fotoloom::testing
