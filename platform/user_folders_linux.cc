/*
 * Answers the folder questions from the environment, the user-dirs file and the file system.
 * Variables pass through absoluteVariable, which drops relative values, and host paths leave
 * through programPathOf as backslash text. The two checks go the other way, turning a program path
 * into a host path with hostPath before they ask the system. Nothing is cached, so each call reads
 * the environment afresh.
 */
#include "platform/user_folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

#include "platform/codepage.h"
#include "platform/file_system.h"

namespace platform {
namespace {

std::optional<std::string> absoluteVariable(const char *name) {
  const char *value = std::getenv(name);
  if (value == nullptr || value[0] != '/')
    return std::nullopt;
  return std::string(value);
}

// Trailing slashes go first, but a lone "/" stays, so the root never becomes empty: "/srv/photos/"
// gives "\srv\photos".
std::u16string programPathOf(std::string host) {
  while (host.size() > 1 && host.back() == '/')
    host.pop_back();
  std::u16string path = wideFromUtf8(host);
  for (char16_t &c : path) {
    if (c == u'/')
      c = u'\\';
  }
  return path;
}

// The value of XDG_PICTURES_DIR in the user-dirs file, the way the shell
// that xdg-user-dir is reads it: a quoted absolute path or one that begins
// with $HOME. Empty when the file or the entry is missing, or the entry is
// $HOME itself (the user turned the folder off).
std::string userDirsPictures(const std::string &home) {
  const std::optional<std::string> config = absoluteVariable("XDG_CONFIG_HOME");
  const std::string file =
      (config ? *config : home + "/.config") + "/user-dirs.dirs";
  std::ifstream in(file);
  std::string line;
  constexpr std::string_view kKey = "XDG_PICTURES_DIR=\"";
  while (std::getline(in, line)) {
    // A line that is only the key also ends in a quote, the opening one; the length test rejects
    // it, since the subtraction below would wrap.
    if (!line.starts_with(kKey) || line.size() < kKey.size() + 1 ||
        line.back() != '"')
      continue;
    std::string value = line.substr(kKey.size(), line.size() - kKey.size() - 1);
    if (value.starts_with("$HOME"))
      value = home + value.substr(5);
    // Cut before the comparison, so that "$HOME/" equals home and counts as turned off.
    while (value.size() > 1 && value.back() == '/')
      value.pop_back();
    if (value.empty() || value[0] != '/' || value == home)
      return {};
    return value;
  }
  return {};
}

bool under(std::string_view path, std::string_view top) {
  // The prefix must end at a component: "/usr/bin" is under "/usr", "/usrlocal" is not.
  return path.starts_with(top) &&
         (path.size() == top.size() || path[top.size()] == '/');
}

} // namespace

std::u16string picturesFolder() {
  const std::optional<std::string> home = absoluteVariable("HOME");
  if (!home)
    return {};
  const std::string listed = userDirsPictures(*home);
  return programPathOf(listed.empty() ? *home + "/Pictures" : listed);
}

std::u16string userConfigFolder() {
  if (const std::optional<std::string> config =
          absoluteVariable("XDG_CONFIG_HOME"))
    return programPathOf(*config);
  const std::optional<std::string> home = absoluteVariable("HOME");
  return home ? programPathOf(*home + "/.config") : std::u16string();
}

bool isSystemProgramFolder(std::u16string_view folder) {
  std::string path = hostPath(folder);
  if (path.empty())
    return false;
  // A link such as /bin -> /usr/bin names the same place.
  if (char *real = ::realpath(path.c_str(), nullptr)) {
    path = real;
    // realpath allocated this with malloc; when it fails, the path is compared as given.
    std::free(real);
  }
  constexpr std::array<std::string_view, 11> kTops = {
      "/usr",   "/opt",    "/bin",  "/sbin", "/lib",      "/lib32",
      "/lib64", "/libx32", "/snap", "/app",  "/nix/store"};
  for (const std::string_view top : kTops) {
    if (under(path, top))
      return true;
  }
  return false;
}

bool canWriteFolder(std::u16string_view folder) {
  const std::string path = hostPath(folder);
  struct stat status {};
  // Making an entry in a folder takes search permission as well as write permission.
  return !path.empty() && ::stat(path.c_str(), &status) == 0 &&
         S_ISDIR(status.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::u16string absoluteProgramPath(std::string_view typed) {
  if (typed.empty())
    return {};
  std::error_code error;
  // Neither step needs the path to exist: ".." is folded as text, so "a/../b" becomes "b" under
  // the working folder.
  const std::filesystem::path path =
      std::filesystem::absolute(std::string(typed), error);
  if (error)
    return {};
  return programPathOf(path.lexically_normal().string());
}

} // namespace platform
