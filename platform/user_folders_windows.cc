/*
 * Answers the folder questions through the shell's known folders, APPDATA and a probe file. Paths
 * pass through programPathOf before under compares them, so both sides use one separator and carry
 * no trailing one except at a drive root. A known folder that cannot be found travels as an empty
 * string.
 */
#include "platform/user_folders.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <array>
#include <string>
#include <vector>

#include "platform/codepage.h"

namespace platform {
namespace {

std::wstring systemText(std::u16string_view wide) {
  return std::wstring(wide.begin(), wide.end());
}

std::u16string programPathOf(std::wstring_view folder) {
  std::u16string path(folder.begin(), folder.end());
  for (char16_t &c : path) {
    if (c == u'/')
      c = u'\\';
  }
  // Three units are kept so that "C:\" stays whole; "C:" alone would mean the drive's current
  // folder.
  while (path.size() > 3 && path.back() == u'\\')
    path.pop_back();
  return path;
}

// Empty when the system does not know the folder.
std::u16string knownFolder(REFKNOWNFOLDERID id) {
  // The caller has to free this buffer whether or not the call succeeds; CoTaskMemFree accepts
  // null.
  PWSTR found = nullptr;
  const HRESULT result = ::SHGetKnownFolderPath(id, 0, nullptr, &found);
  std::u16string path;
  if (SUCCEEDED(result) && found != nullptr)
    path = programPathOf(found);
  ::CoTaskMemFree(found);
  return path;
}

bool under(std::u16string_view path, std::u16string_view top) {
  // An empty top is a folder the system does not know; it must match nothing, and back() below
  // needs a unit.
  if (top.empty() || path.size() < top.size())
    return false;
  const std::wstring head = systemText(path.substr(0, top.size()));
  const std::wstring wanted = systemText(top);
  // Paths are compared as the file system does: without regard to case.
  if (::CompareStringOrdinal(head.c_str(), static_cast<int>(head.size()),
                             wanted.c_str(), static_cast<int>(wanted.size()),
                             TRUE) != CSTR_EQUAL)
    return false;
  // The match must end at a component: "C:\Program Files (x86)" starts with "C:\Program Files",
  // but a space follows.
  return path.size() == top.size() || path[top.size()] == u'\\' ||
         top.back() == u'\\';
}

} // namespace

std::u16string picturesFolder() { return knownFolder(FOLDERID_Pictures); }

std::u16string userConfigFolder() {
  // APPDATA names the roaming folder; read like LOCALAPPDATA for the state
  // folder, so that a test or a script may point it elsewhere.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // The result leaves out the terminator when the value fits and counts it when it does not: a
    // value of 300 units first gives 301, the buffer grows to 301, and the next call gives 300.
    const DWORD length = ::GetEnvironmentVariableW(
        L"APPDATA", buffer.data(), static_cast<DWORD>(buffer.size()));
    // An unset variable and an empty one both give 0.
    if (length == 0)
      return knownFolder(FOLDERID_RoamingAppData);
    if (length < buffer.size())
      return programPathOf(std::wstring_view(buffer.data(), length));
    buffer.resize(length);
  }
}

bool isSystemProgramFolder(std::u16string_view folder) {
  const std::u16string path = programPathOf(systemText(folder));
  const std::u16string localPrograms = knownFolder(FOLDERID_LocalAppData);
  const std::array<std::u16string, 4> tops = {
      knownFolder(FOLDERID_ProgramFiles), knownFolder(FOLDERID_ProgramFilesX86),
      knownFolder(FOLDERID_ProgramFilesX64),
      localPrograms.empty() ? std::u16string()
                            : localPrograms + u"\\Programs\\Fotoloom"};
  for (const std::u16string &top : tops) {
    if (under(path, top))
      return true;
  }
  return false;
}

bool canWriteFolder(std::u16string_view folder) {
  // Access rights alone do not tell (virtualisation, read-only media): a
  // probe file that the system removes as it is closed does.
  std::wstring probe = systemText(folder);
  if (probe.empty())
    return false;
  if (probe.back() != L'\\')
    probe += L'\\';
  probe += L".fotoloom-write-probe-" + std::to_wstring(::GetCurrentProcessId());
  // CREATE_NEW fails on an existing file, so delete-on-close can only remove the file made here.
  const HANDLE file =
      ::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY |
                        FILE_FLAG_DELETE_ON_CLOSE,
                    nullptr);
  // A probe of that name already there, such as one another thread holds, counts as writable.
  if (file == INVALID_HANDLE_VALUE)
    return ::GetLastError() == ERROR_FILE_EXISTS;
  ::CloseHandle(file);
  return true;
}

std::u16string absoluteProgramPath(std::string_view typed) {
  if (typed.empty())
    return {};
  const std::wstring wide = systemText(wideFromUtf8(typed));
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    // Resolves against the working folder and folds "." and ".."; the lengths follow the same rule
    // as in userConfigFolder.
    const DWORD length =
        ::GetFullPathNameW(wide.c_str(), static_cast<DWORD>(buffer.size()),
                           buffer.data(), nullptr);
    if (length == 0)
      return {};
    if (length < buffer.size())
      return programPathOf(std::wstring_view(buffer.data(), length));
    buffer.resize(length);
  }
}

} // namespace platform
