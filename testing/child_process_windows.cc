#include "testing/child_process.h"

// Winsock's header must come before windows.h.
#include "testing/linux_child_windows.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cwchar>
#include <optional>

namespace fotoloom::testing {
namespace {

std::wstring wide(std::string_view utf8) {
  // UTF-16 never needs more units than UTF-8 has bytes, so this size is enough for one call; "é"
  // takes two bytes and shrinks to one unit.
  std::wstring out(utf8.size(), L'\0');
  const int size = MultiByteToWideChar(
      CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(),
      static_cast<int>(out.size()));
  out.resize(static_cast<std::size_t>(std::max(size, 0)));
  return out;
}

// One argument as the C runtime's command-line parser splits it back:
// quoted, with the backslashes before a quote doubled.
std::wstring quoted(const std::wstring &argument) {
  if (!argument.empty() &&
      argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
    return argument;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special only in front of a quote: n of them become 2n+1 there, the last one
    // escaping the quote, and stay n before any other character. So a\"b is written as "a\\\"b".
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');
  return out + L"\"";
}

bool isWindowsProgram(std::string_view name) {
  if (name.size() < 4)
    return false;
  std::string ending(name.substr(name.size() - 4));
  // The ending is compared in lower case, so "PROBE.EXE" counts as a Windows program while
  // "python3" does not.
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ending == ".exe";
}

// This process's environment block with `changes` applied, sorted by name
// as CreateProcessW asks. Names compare without regard to case.
std::wstring environmentBlock(
    const std::vector<std::pair<std::string, std::optional<std::string>>>
        &changes) {
  std::vector<std::wstring> entries;
  if (wchar_t *block = GetEnvironmentStringsW()) {
    // The block is a run of NUL-terminated entries, and an empty one marks its end.
    for (const wchar_t *entry = block; *entry != L'\0';
         entry += std::wcslen(entry) + 1)
      entries.emplace_back(entry);
    FreeEnvironmentStringsW(block);
  }
  // The name ends at the first "=" after the first character: the entries
  // of the drives' folders are named "=C:".
  const auto nameOf = [](const std::wstring &entry) {
    // Searching from index 1 turns "=C:=C:\work" into "=C:"; from index 0 the name would come out
    // empty.
    return entry.substr(0, entry.find(L'=', 1));
  };
  const auto compareNames = [](const std::wstring &a, const std::wstring &b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()),
                                b.c_str(), static_cast<int>(b.size()), TRUE);
  };
  for (const auto &[name, value] : changes) {
    const std::wstring wideName = wide(name);
    // Dropping every entry of that name first means a later change to the same variable replaces
    // an earlier one.
    std::erase_if(entries, [&](const std::wstring &entry) {
      return compareNames(nameOf(entry), wideName) == CSTR_EQUAL;
    });
    if (value)
      entries.push_back(wideName + L"=" + wide(*value));
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const std::wstring &a, const std::wstring &b) {
                     return compareNames(nameOf(a), nameOf(b)) ==
                            CSTR_LESS_THAN;
                   });
  std::wstring block;
  for (const std::wstring &entry : entries)
    block += entry + L'\0';
  // Each entry already carries its own NUL; this extra one ends the whole block.
  return block + L'\0';
}

// A handle the child inherits as one of its standard streams; closed here
// once the child has its own.
class InheritedHandle {
public:
  InheritedHandle() = default;
  ~InheritedHandle() {
    if (handle_ != INVALID_HANDLE_VALUE)
      CloseHandle(handle_);
  }
  InheritedHandle(const InheritedHandle &) = delete;
  InheritedHandle &operator=(const InheritedHandle &) = delete;

  // A new file (or the null device) opened for the child.
  bool open(const std::filesystem::path &path, bool forWriting) {
    // The TRUE marks the handle as inheritable, without which the child could not use it.
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    handle_ =
        CreateFileW(path.c_str(), forWriting ? GENERIC_WRITE : GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                    forWriting ? CREATE_ALWAYS : OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
    return handle_ != INVALID_HANDLE_VALUE;
  }
  // An inheritable copy of one of this process's standard handles; none
  // when this process has none there.
  void copyOf(DWORD standard) {
    const HANDLE own = GetStdHandle(standard);
    // DuplicateHandle makes the copy inheritable even if the original is not, and leaves the
    // original for this process to keep using.
    if (own != nullptr && own != INVALID_HANDLE_VALUE &&
        !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(),
                         &handle_, 0, TRUE, DUPLICATE_SAME_ACCESS))
      handle_ = INVALID_HANDLE_VALUE;
  }
  HANDLE get() const { return handle_; }

private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

} // namespace

struct ChildProcess::State {
  HANDLE process = nullptr;
  std::optional<LinuxChild> unixChild; // when it is a Linux program

  ~State() {
    if (process != nullptr)
      CloseHandle(process);
  }
};

ChildProcess::ChildProcess(const std::vector<std::string> &arguments,
                           const ChildSetup &setup)
    : state_(std::make_unique<State>()) {
  if (arguments.empty())
    return;
  if (!isWindowsProgram(arguments[0])) {
    // Such a setup is refused aloud instead of being started with part of it ignored; running()
    // then answers false and wait() gives -1.
    if (setup.emptyInput || !setup.errors.empty() ||
        !setup.environment.empty()) {
      std::fprintf(stderr, "%s: the child broker takes an output file only\n",
                   arguments[0].c_str());
      return;
    }
    state_->unixChild.emplace(arguments, setup.output);
    return;
  }
  std::wstring commandLine;
  // Each argument is quoted by itself and joined with a space. An empty argument becomes "", so it
  // keeps its place in the child's list.
  for (const std::string &argument : arguments)
    commandLine += (commandLine.empty() ? L"" : L" ") + quoted(wide(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // These live until the constructor returns, so this process's copies are closed only after
  // CreateProcessW has given the child its own, and also on each early return.
  InheritedHandle input, output, errors;
  const bool redirected =
      setup.emptyInput || !setup.output.empty() || !setup.errors.empty();
  // STARTF_USESTDHANDLES replaces all three streams together, so once one is redirected the others
  // must be filled in too, with copies of this process's own.
  if (redirected) {
    if (!setup.emptyInput)
      input.copyOf(STD_INPUT_HANDLE);
    else if (!input.open(L"NUL", false))
      return;
    if (setup.output.empty())
      output.copyOf(STD_OUTPUT_HANDLE);
    else if (!output.open(setup.output, true))
      return;
    if (!setup.errors.empty()) {
      if (!errors.open(setup.errors, true))
        return;
    } else if (setup.output.empty()) {
      errors.copyOf(STD_ERROR_HANDLE);
    }
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.get();
    // With an output file but no error file, both streams share one handle and thus one file
    // position, so neither overwrites the other's text.
    startup.hStdError = !setup.errors.empty() || setup.output.empty()
                            ? errors.get()
                            : output.get();
  }
  std::wstring environment = environmentBlock(setup.environment);
  PROCESS_INFORMATION started{};
  // With no application name given, the program is taken from the command line and searched for.
  // CreateProcessW may write to that buffer, hence data() on a string that is not const. The flag
  // tells it that the environment block is UTF-16.
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, redirected,
                     CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr,
                     &startup, &started)) {
    CloseHandle(started.hThread);
    state_->process = started.hProcess;
  }
}

bool ChildProcess::interrupt() { return false; }

ChildProcess::~ChildProcess() {
  // The exit code 128 + 15 is what an end by SIGTERM gives on Linux, so wait() reports 143 for
  // both kinds of system.
  if (running()) {
    if (state_->unixChild)
      state_->unixChild->terminate();
    else
      TerminateProcess(state_->process, 128 + 15);
  }
  // TerminateProcess only starts the ending; waiting here makes sure the child no longer holds its
  // files when the test goes on to remove them.
  wait();
}

bool ChildProcess::running() {
  if (state_->unixChild)
    return state_->unixChild->running();
  // A process handle becomes signalled when the process ends, so a time-out after 0 ms means it
  // still runs. The exit code could not tell: 259 stands for "still active" but is also a value a
  // program may return.
  return state_->process != nullptr &&
         WaitForSingleObject(state_->process, 0) == WAIT_TIMEOUT;
}

int ChildProcess::wait() {
  if (state_->unixChild)
    return state_->unixChild->wait();
  if (state_->process == nullptr)
    return -1;
  // The handle stays open until the state is destroyed, so wait() can be called again and gives
  // the same code.
  WaitForSingleObject(state_->process, INFINITE);
  DWORD code = 0;
  return GetExitCodeProcess(state_->process, &code) ? static_cast<int>(code)
                                                    : -1;
}

} // namespace fotoloom::testing
