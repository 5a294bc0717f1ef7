// The command line's config file, $XDG_CONFIG_HOME/fotoloom/config.toml
// (without XDG_CONFIG_HOME ~/.config/fotoloom/config.toml; on Windows
// %APPDATA%\fotoloom\config.toml): a small part of TOML, `key = value`
// lines with strings (basic "..." or literal '...'), a `profiles = [...]`
// list of strings or user ids (over several lines if need be), blank lines
// and # comments. Keys: dest, size, names ("id" or "post"), profiles.
// The window does not read it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/cli_texts.h"
#include "service/photo_names.h"

namespace fotoloom::cli {

struct Config {
  std::string dest;                  // UTF-8; empty: not set
  std::string size;                  // the service's name; empty: not set
  std::optional<PhotoNaming> names;  // how photos are named; empty: not set
  std::vector<std::string> profiles; // as written, UTF-8
};

// What reading the file came to. `warnings` (unknown keys) and `error` (the
// first malformed line) are lines for stderr, naming the file and the line:
// "<file>:<line>: <why>".
struct ConfigRead {
  Config config;
  std::vector<std::string> warnings;
  std::string error; // empty when the file was read
};

// Reads `text`, the file `fileName` (UTF-8, for the messages).
ConfigRead parseConfig(std::string_view text, std::string_view fileName,
                       Language language);

// The file's path (UTF-8 host path); empty when the user has no config
// folder. Threads: any thread (reads the environment).
std::string configPath();

// Reads the file at configPath(); a missing file is an empty config.
ConfigRead readConfig(Language language);

} // namespace fotoloom::cli
