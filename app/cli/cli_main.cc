// fotoloom-cli: the sign-in, the album list and the download without the
// window, for scripts and schedulers.
#include <clocale>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/cli_commands.h"
#include "app/cli/cli_texts.h"
#include "platform/interrupts.h"
#include "platform/terminal.h"
#include "work/pacer.h"

int main(int argc, char **argv) {
  std::setlocale(LC_ALL, "");
  platform::prepareTerminal();
  platform::catchInterrupts();
  const std::vector<std::string> arguments =
      platform::commandLineWords(argc, argv);
  const std::vector<std::string_view> words(arguments.begin(), arguments.end());
  const fotoloom::cli::Streams streams{stdout, stderr,
                                       platform::isTerminal(stdout),
                                       fotoloom::cli::userLanguage()};
  return fotoloom::cli::runCommandLine(words, streams, fotoloom::systemPacer());
}
