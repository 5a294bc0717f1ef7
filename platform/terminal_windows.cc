/*
 * Serves the terminal calls from the Windows console and the wide system calls. Words and the
 * folder prefix pass through UTF-16, so they do not depend on the system's code page unless the
 * command line cannot be split.
 */
#include "platform/terminal.h"

#include <windows.h>

#include <io.h>
#include <shellapi.h>

#include <memory>

#include "platform/codepage.h"

namespace platform {
namespace {

// wchar_t is 16 bits here, so the units copy one for one and surrogate pairs stay whole.
std::string utf8Of(const wchar_t *text) {
  const std::wstring_view wide(text);
  return utf8Text(std::u16string(wide.begin(), wide.end()));
}

// The word list is one block, pointers and texts together, so a single LocalFree releases it all.
struct LocalFree {
  void operator()(LPWSTR *words) const {
    ::LocalFree(static_cast<HLOCAL>(words));
  }
};

} // namespace

std::vector<std::string> commandLineWords(int argc, char **argv) {
  int count = 0;
  const std::unique_ptr<LPWSTR, LocalFree> words(
      ::CommandLineToArgvW(::GetCommandLineW(), &count));
  if (!words) {
    // The narrow words are in the system's code page: the best there is.
    std::vector<std::string> narrow;
    for (int i = 1; i < argc; ++i)
      narrow.push_back(utf8Text(std::u16string(wideText(argv[i]))));
    return narrow;
  }
  std::vector<std::string> result;
  for (int i = 1; i < count; ++i)
    result.push_back(utf8Of(words.get()[i]));
  return result;
}

bool isTerminal(std::FILE *stream) { return ::_isatty(::_fileno(stream)) != 0; }

void prepareTerminal() {
  ::SetConsoleOutputCP(CP_UTF8);
  // Each stream may be redirected on its own; GetConsoleMode fails for a file or pipe, which is
  // then left alone.
  for (const DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE console = ::GetStdHandle(which);
    DWORD mode = 0;
    if (console != INVALID_HANDLE_VALUE && ::GetConsoleMode(console, &mode))
      ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
  }
}

std::filesystem::path makePrivateTempFolder(std::string_view prefix) {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
  // A length above MAX_PATH is the size needed, and the buffer then holds no path.
  if (length == 0 || length > MAX_PATH)
    return {};
  const std::u16string widePrefix = wideFromUtf8(prefix);
  const std::wstring base = std::wstring(buffer, length) +
                            std::wstring(widePrefix.begin(), widePrefix.end());
  // The user's temporary folder is the user's alone, and a new folder
  // inherits that.
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    // The attempt number keeps the names apart even when the tick count has not moved.
    const std::wstring candidate =
        base + std::to_wstring(::GetCurrentProcessId()) + L"-" +
        std::to_wstring(::GetTickCount64()) + L"-" + std::to_wstring(attempt);
    if (::CreateDirectoryW(candidate.c_str(), nullptr))
      return candidate;
    // Only a taken name is worth another try; other errors would come back each time.
    if (GetLastError() != ERROR_ALREADY_EXISTS)
      return {};
  }
  return {};
}

} // namespace platform
