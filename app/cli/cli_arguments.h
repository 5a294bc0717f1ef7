// The command line's words, read into what a command needs.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/cli/cli_texts.h"
#include "service/photo_names.h"

namespace fotoloom::cli {

enum class Command { none, login, logout, albums, download, backup, verify };

// How much a command says besides its results and errors: quiet drops the
// progress and the informational lines, verbose adds the request log's
// lines on stderr.
enum class Verbosity { quiet, normal, verbose };

inline constexpr std::string_view kDefaultSize = "mw1024"; // the window's, 高清

struct Arguments {
  Command command = Command::none;
  bool help = false;
  bool version = false;
  Verbosity verbosity = Verbosity::normal;
  std::string profile; // as typed, UTF-8
  bool json = false;
  std::vector<int> albums; // row numbers from 1, as albums lists them
  bool allAlbums = false;
  bool liked = false;
  std::string size;    // the service's name; empty: not given
  std::string dest;    // empty: not given; verify's DIR
  bool repair = false; // verify --repair
  bool wait = true;    // for another run of an album; --no-wait: exit 1
  std::optional<PhotoNaming> naming; // --names id|post; empty: not given
  bool xmp = false;                  // --xmp: a sidecar beside each photo
};

// Parsed arguments, or the one-line reason (UTF-8, in `language`) why they
// are no valid use; `help` asks for a command's help (or the general one,
// with Command::none) and `version` for the versions, and both skip every
// other check.
struct Parsed {
  Arguments arguments;
  std::string error; // empty when valid
};

// `words` are the arguments after the program's name. Options may come in
// any order after the command, as "--size X" or "--size=X"; "--album" takes
// every number that follows it ("--album 1 3", "--album=1 3"), and may be
// repeated. -q/--quiet and -v/--verbose may stand anywhere.
Parsed parseArguments(std::span<const std::string_view> words,
                      Language language);

// The naming that "id" or "post" names.
std::optional<PhotoNaming> namingNamed(std::string_view name);

// The service's size name ("large", ...) of a size named either way:
// large|超清, mw1024|高清, mw690|标清, thumb300|缩略 (UTF-8).
std::optional<std::string> sizeNamed(std::string_view name);

} // namespace fotoloom::cli
