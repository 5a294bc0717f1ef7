#include "testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fotoloom::testing {

ChildProcess::ChildProcess(const std::vector<std::string> &arguments,
                           const std::filesystem::path &output) {
  std::vector<std::string> copies = arguments;
  std::vector<char *> argv;
  for (auto &argument : copies) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!output.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  pid_t pid = -1;
  if (!argv.empty() && argv[0] != nullptr &&
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) ==
          0) {
    pid_ = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (running()) {
    kill(pid_, SIGTERM);
  }
  wait();
}

bool ChildProcess::running() {
  if (pid_ <= 0 || status_ != -1) {
    return false;
  }
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    status_ = status;
    return false;
  }
  return true;
}

int ChildProcess::wait() {
  if (pid_ <= 0) {
    return -1;
  }
  if (status_ == -1) {
    int status = 0;
    if (waitpid(pid_, &status, 0) == pid_) {
      status_ = status;
    }
  }
  if (WIFEXITED(status_)) {
    return WEXITSTATUS(status_);
  }
  return WIFSIGNALED(status_) ? 128 + WTERMSIG(status_) : -1;
}

} // namespace fotoloom::testing
