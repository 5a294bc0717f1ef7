#include "app/cli/cli_commands.h"

#include <string>

#include "app/cli/cli_config.h"
#include "app/cli/command_steps.h"
#include "platform/environment.h"
#include "platform/library_versions.h"

namespace fotoloom::cli {
namespace {

// The project's version, set by the build.
constexpr std::string_view kVersion = FOTOLOOM_VERSION;

Text helpOf(Command command) {
  switch (command) {
  case Command::login:
    return Text::loginUsage;
  case Command::logout:
    return Text::logoutUsage;
  case Command::albums:
    return Text::albumsUsage;
  case Command::download:
    return Text::downloadUsage;
  case Command::backup:
    return Text::backupUsage;
  case Command::verify:
    return Text::verifyUsage;
  case Command::none:
    break;
  }
  return Text::usage;
}

void printVersions(const Streams &streams) {
  std::fprintf(streams.out, "fotoloom-cli %.*s\n%s\n%s\n",
               static_cast<int>(kVersion.size()), kVersion.data(),
               platform::httpLibraryVersions().c_str(),
               platform::secretStoreVersion().c_str());
  std::fflush(streams.out);
}

// A download's folder and size: the options first, then FOTOLOOM_DEST for
// the folder, then the config file, then the defaults (the photo folder,
// 高清).
Arguments mergeSettings(Arguments arguments, const Config &config) {
  if (arguments.dest.empty())
    arguments.dest =
        platform::environmentVariable("FOTOLOOM_DEST").value_or("");
  if (arguments.dest.empty())
    arguments.dest = config.dest;
  if (arguments.size.empty())
    arguments.size =
        config.size.empty() ? std::string(kDefaultSize) : config.size;
  if (!arguments.naming)
    arguments.naming = config.names;
  return arguments;
}

} // namespace

int runCommandLine(std::span<const std::string_view> words,
                   const Streams &given, Pacer &pacer) {
  const Parsed parsed = parseArguments(words, given.language);
  const Arguments &arguments = parsed.arguments;
  Streams streams = given;
  streams.verbosity = arguments.verbosity;
  if (arguments.help) {
    std::fprintf(streams.out, "%s",
                 say(streams, helpOf(arguments.command)).c_str());
    return kAllSaved;
  }
  if (arguments.version) {
    printVersions(streams);
    return kAllSaved;
  }
  // No command at all (perhaps only -q or -v): the whole usage, as help.
  if (arguments.command == Command::none &&
      parsed.error == say(streams, Text::usage)) {
    std::fprintf(streams.err, "%s", parsed.error.c_str());
    return kBadUsage;
  }
  if (!parsed.error.empty()) {
    fail(streams, parsed.error);
    return kBadUsage;
  }
  switch (arguments.command) {
  case Command::login:
    return runLogin(streams, pacer);
  case Command::logout:
    return runLogout(streams);
  case Command::albums:
    return runAlbums(arguments, streams, pacer);
  case Command::download:
  case Command::backup:
  case Command::verify:
    break;
  case Command::none:
    return kBadUsage;
  }
  // Only the downloads read the config file, so that a broken one never
  // stands in the way of signing in or out.
  const ConfigRead config = readConfig(streams.language);
  for (const std::string &warning : config.warnings)
    fail(streams, warning);
  if (!config.error.empty()) {
    fail(streams, config.error);
    return kBadUsage;
  }
  const Arguments merged = mergeSettings(arguments, config.config);
  if (arguments.command == Command::verify)
    return runVerify(merged, streams, pacer);
  if (arguments.command == Command::download)
    return runDownload(merged, streams, pacer);
  if (config.config.profiles.empty()) {
    fail(streams, say(streams, Text::backupNoProfiles) + configPath());
    return kBadUsage;
  }
  return runBackup(merged, config.config.profiles, streams, pacer);
}

} // namespace fotoloom::cli
