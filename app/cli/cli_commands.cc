#include "app/cli/cli_commands.h"

#include "app/cli/command_steps.h"

namespace fotoloom::cli {

int runCommandLine(std::span<const std::string_view> words,
                   const Streams &streams, Pacer &pacer) {
  const Parsed parsed = parseArguments(words, streams.language);
  const Arguments &arguments = parsed.arguments;
  if (arguments.help) {
    const Text help = arguments.command == Command::login    ? Text::loginUsage
                      : arguments.command == Command::albums ? Text::albumsUsage
                      : arguments.command == Command::download
                          ? Text::downloadUsage
                          : Text::usage;
    std::fprintf(streams.out, "%s", say(streams, help).c_str());
    return kAllSaved;
  }
  if (words.empty()) {
    std::fprintf(streams.err, "%s", say(streams, Text::usage).c_str());
    return kBadUsage;
  }
  if (!parsed.error.empty()) {
    fail(streams, parsed.error);
    return kBadUsage;
  }
  switch (arguments.command) {
  case Command::login:
    return runLogin(streams, pacer);
  case Command::albums:
    return runAlbums(arguments, streams, pacer);
  case Command::download:
    return runDownload(arguments, streams, pacer);
  case Command::none:
    break;
  }
  return kBadUsage;
}

} // namespace fotoloom::cli
