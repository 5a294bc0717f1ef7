/*
 * Answers the terminal questions from argv and isatty, and leaves the creation of a private folder
 * to mkdtemp.
 */
#include "platform/terminal.h"

#include <stdlib.h>
#include <unistd.h>

#include <system_error>

namespace platform {

std::vector<std::string> commandLineWords(int argc, char **argv) {
  // With argc 0 there is no program name to skip, and the range is empty instead of running
  // backwards.
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool isTerminal(std::FILE *stream) { return ::isatty(::fileno(stream)) == 1; }

void prepareTerminal() {}

std::filesystem::path makePrivateTempFolder(std::string_view prefix) {
  std::error_code error;
  const std::filesystem::path temporary =
      std::filesystem::temp_directory_path(error);
  if (error)
    return {};
  // mkdtemp makes the folder with mode 0700.
  std::string pattern = (temporary / prefix).string() + "XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr)
    return {};
  return pattern;
}

} // namespace platform
