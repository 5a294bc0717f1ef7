#include "testing/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

extern char **environ;

namespace fotoloom::testing {
namespace {

// This process's environment with `changes` applied, as "NAME=value".
std::vector<std::string> environmentFor(
    const std::vector<std::pair<std::string, std::optional<std::string>>>
        &changes) {
  std::vector<std::string> entries;
  for (char **entry = environ; *entry != nullptr; ++entry)
    entries.emplace_back(*entry);
  for (const auto &change : changes) {
    const std::string &name = change.first;
    const std::optional<std::string> &value = change.second;
    // The check for "=" keeps a change to "PATH" from also removing "PATHEXT=...". Removing before
    // adding leaves one entry however often a name is set.
    std::erase_if(entries, [&name](std::string_view entry) {
      return entry.size() > name.size() && entry.starts_with(name) &&
             entry[name.size()] == '=';
    });
    if (value)
      entries.push_back(name + "=" + *value);
  }
  return entries;
}

} // namespace

struct ChildProcess::State {
  pid_t pid = -1;
  // The raw waitpid status, which wait() decodes; -1 until the end has been collected.
  int status = -1;
};

ChildProcess::ChildProcess(const std::vector<std::string> &arguments,
                           const ChildSetup &setup)
    : state_(std::make_unique<State>()) {
  if (arguments.empty())
    return;
  // posix_spawnp takes pointers to writable characters, so argv points into these copies; they
  // must stay alive and unresized until the call returns.
  std::vector<std::string> copies = arguments;
  std::vector<char *> argv;
  for (auto &argument : copies)
    argv.push_back(argument.data());
  argv.push_back(nullptr);
  std::vector<std::string> entries = environmentFor(setup.environment);
  std::vector<char *> envp;
  for (auto &entry : entries)
    envp.push_back(entry.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (setup.emptyInput)
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  constexpr int kNewFile = O_WRONLY | O_CREAT | O_TRUNC;
  if (!setup.output.empty())
    posix_spawn_file_actions_addopen(&actions, 1, setup.output.c_str(),
                                     kNewFile, 0644);
  // File actions run in the order they were added, so copying descriptor 1 onto 2 picks up the
  // output file opened just above.
  if (!setup.errors.empty())
    posix_spawn_file_actions_addopen(&actions, 2, setup.errors.c_str(),
                                     kNewFile, 0644);
  else if (!setup.output.empty())
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(),
                   envp.data()) == 0)
    state_->pid = pid;
  posix_spawn_file_actions_destroy(&actions);
}

bool ChildProcess::interrupt() {
  return running() && kill(state_->pid, SIGINT) == 0;
}

ChildProcess::~ChildProcess() {
  // A child whose end was already collected gets no signal, as its pid may by then belong to
  // another process.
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
  // An exit with 3 gives 3, an end by SIGTERM (15) gives 143, and a status still at -1 counts as
  // neither and gives -1.
  if (WIFEXITED(state_->status)) {
    return WEXITSTATUS(state_->status);
  }
  return WIFSIGNALED(state_->status) ? 128 + WTERMSIG(state_->status) : -1;
}

} // namespace fotoloom::testing
