// The command line's words, read into what a command needs.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/cli_texts.h"

namespace fotoloom::cli {

enum class Command { none, login, albums, download };

struct Arguments {
  Command command = Command::none;
  bool help = false;
  std::string profile; // as typed, UTF-8
  bool json = false;
  std::vector<int> albums; // row numbers from 1, as albums lists them
  bool allAlbums = false;
  bool liked = false;
  std::string size = "mw1024"; // the window's default, 高清
  std::string dest;            // empty: the program folder
  bool wait = true;            // for another run of an album; --no-wait: exit 1
};

// Parsed arguments, or the one-line reason (UTF-8, in `language`) why they
// are no valid use; `help` asks for a command's help (or the general one,
// with Command::none) and skips every other check.
struct Parsed {
  Arguments arguments;
  std::string error; // empty when valid
};

// `words` are the arguments after the program's name. Options may come in
// any order after the command, as "--size X" or "--size=X"; "--album" takes
// every number that follows it ("--album 1 3"), and may be repeated.
Parsed parseArguments(std::span<const std::string_view> words,
                      Language language);

} // namespace fotoloom::cli
