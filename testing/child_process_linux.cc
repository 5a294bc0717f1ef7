#include "testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace fotoloom::testing {

struct ChildProcess::State {
  pid_t pid = -1;
  int status = -1;
};

ChildProcess::ChildProcess(const std::vector<std::string> &arguments,
                           const std::filesystem::path &output)
    : state_(std::make_unique<State>()) {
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
    state_->pid = pid;
  }
  posix_spawn_file_actions_destroy(&actions);
}

ChildProcess::~ChildProcess() {
  if (running()) {
    kill(state_->pid, SIGTERM);
  }
  wait();
}

bool ChildProcess::running() {
  if (state_->pid <= 0 || state_->status != -1) {
    return false;
  }
  int status = 0;
  if (waitpid(state_->pid, &status, WNOHANG) == state_->pid) {
    state_->status = status;
    return false;
  }
  return true;
}

int ChildProcess::wait() {
  if (state_->pid <= 0) {
    return -1;
  }
  if (state_->status == -1) {
    int status = 0;
    if (waitpid(state_->pid, &status, 0) == state_->pid) {
      state_->status = status;
    }
  }
  if (WIFEXITED(state_->status)) {
    return WEXITSTATUS(state_->status);
  }
  return WIFSIGNALED(state_->status) ? 128 + WTERMSIG(state_->status) : -1;
}

} // namespace fotoloom::testing
