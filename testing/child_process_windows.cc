#include "testing/child_process.h"

// Winsock's header must come before windows.h.
#include "testing/linux_child_windows.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <optional>

namespace fotoloom::testing {
namespace {

std::wstring wide(std::string_view utf8) {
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
  std::transform(ending.begin(), ending.end(), ending.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return ending == ".exe";
}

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
                           const std::filesystem::path &output)
    : state_(std::make_unique<State>()) {
  if (arguments.empty())
    return;
  if (!isWindowsProgram(arguments[0])) {
    state_->unixChild.emplace(arguments, output);
    return;
  }
  std::wstring commandLine;
  for (const std::string &argument : arguments)
    commandLine += (commandLine.empty() ? L"" : L" ") + quoted(wide(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  HANDLE file = INVALID_HANDLE_VALUE;
  if (!output.empty()) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    file = CreateFileW(output.c_str(), GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
      return;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = file;
    startup.hStdError = file;
  }
  PROCESS_INFORMATION started{};
  if (CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr,
                     file != INVALID_HANDLE_VALUE, 0, nullptr, nullptr,
                     &startup, &started)) {
    CloseHandle(started.hThread);
    state_->process = started.hProcess;
  }
  if (file != INVALID_HANDLE_VALUE)
    CloseHandle(file);
}

ChildProcess::~ChildProcess() {
  if (running()) {
    if (state_->unixChild)
      state_->unixChild->terminate();
    else
      TerminateProcess(state_->process, 128 + 15);
  }
  wait();
}

bool ChildProcess::running() {
  if (state_->unixChild)
    return state_->unixChild->running();
  return state_->process != nullptr &&
         WaitForSingleObject(state_->process, 0) == WAIT_TIMEOUT;
}

int ChildProcess::wait() {
  if (state_->unixChild)
    return state_->unixChild->wait();
  if (state_->process == nullptr)
    return -1;
  WaitForSingleObject(state_->process, INFINITE);
  DWORD code = 0;
  return GetExitCodeProcess(state_->process, &code) ? static_cast<int>(code)
                                                    : -1;
}

} // namespace fotoloom::testing
