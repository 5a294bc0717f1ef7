// fotoloom-cli: the sign-in, the album list and the download without the
// window, for scripts and schedulers.
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <string_view>
#include <vector>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_texts.h"

int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "");
  const std::vector<std::string_view> words(argv + 1, argv + argc);
  const fotoloom::cli::Streams streams{stdout, stderr,
                                       isatty(STDOUT_FILENO) == 1,
                                       fotoloom::cli::userLanguage()};
  return fotoloom::cli::runCommandLine(words, streams);
}
