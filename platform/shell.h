// Shell open: ShellExecuteA with the verb "open".
//
// Emulates: opening a file or an address with the desktop's default handler,
// through xdg-open, started without a shell (the text is one argument of
// xdg-open, never parsed by a shell) and not waited for; the launch is
// detached so that no finished child stays behind as a zombie. The texts are
// program text (code page 936) and are passed on as UTF-8. The result is
// above 32 on success, as on Windows; on failure it is one of the small
// Windows codes: ERROR_FILE_NOT_FOUND (2: no file, or no xdg-open),
// ERROR_PATH_NOT_FOUND (3: `directory` is missing), SE_ERR_ACCESSDENIED (5),
// SE_ERR_OOM (8), SE_ERR_NOASSOC (31: a verb other than "open").
// A null verb means "open", as on Windows.
//
// Does not emulate: other verbs, `parameters` (xdg-open takes a single
// argument, so they are not passed on), `showCmd` (the handler decides),
// the owner window. A relative file that starts with "-" is passed as
// "./-..." so that xdg-open cannot take it for an option.
//
// Any thread may call ShellExecuteA.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/win_types.h"

#ifndef _WIN32

inline constexpr INT SW_HIDE = 0;
inline constexpr INT SW_SHOWNORMAL = 1;
inline constexpr INT SE_ERR_ACCESSDENIED = 5;
inline constexpr INT SE_ERR_OOM = 8;
inline constexpr INT SE_ERR_NOASSOC = 31;

HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file,
                        LPCSTR parameters, LPCSTR directory, INT showCmd);

#else

#include <shellapi.h>

// On Windows over ShellExecuteW, every text converted from code page 936
// first (an A call would read it in the system's code page); the same
// checks of the verb and the file come first. Code in namespace fotoloom
// finds this form first.
namespace platform {
HINSTANCE ShellExecuteA(HWND owner, LPCSTR operation, LPCSTR file,
                        LPCSTR parameters, LPCSTR directory, INT showCmd);
} // namespace platform

namespace fotoloom {
using platform::ShellExecuteA;
} // namespace fotoloom

#endif

namespace platform {

// One ShellExecuteA call, its texts converted to UTF-8.
struct ShellCall {
  std::string verb;
  std::string file;
  std::string parameters;
  std::string directory;
  int show = 0;
};

#ifndef _WIN32
// The argument vector that opens `call`: "xdg-open" and the file.
std::vector<std::string> shellOpenArguments(const ShellCall &call);
#endif

namespace testing {

// Makes ShellExecuteA hand each call that it accepts (verb "open", a file)
// to `launcher` instead of starting xdg-open; the launcher's result becomes
// ShellExecuteA's. An empty function restores the real launcher. May be
// called while other threads call ShellExecuteA. For tests only.
void setShellLauncher(std::function<int(const ShellCall &)> launcher);

} // namespace testing

} // namespace platform
