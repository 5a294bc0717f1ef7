/*
 * Reads the command line in two steps. The Reader's constructor takes the verbosity flags out of
 * the words; read() then settles help and version, finds the command in the first word left, lets
 * readOptions fill the Arguments, and has checkComplete test what only the whole line can tell.
 * Errors travel as strings: an empty one means go on, and the first reason found ends the reading.
 * Helpers that take `at` leave it on the last word they used, because the loop in readOptions
 * steps past it.
 */
#include "app/cli/cli_arguments.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <utility>

#include "platform/xmp_sidecar.h"

namespace fotoloom::cli {
namespace {

// The service's size names beside the window's names for them.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kSizes =
    {{{"large", "超清"},
      {"mw1024", "高清"},
      {"mw690", "标清"},
      {"thumb300", "缩略"}}};

// The whole word must be a number from 1 that fits an int: "3" gives 3, while "3x", "0", "-2", an
// empty word and a number too large give nothing.
std::optional<int> rowNumber(std::string_view word) {
  int number = 0;
  const auto [end, fault] =
      std::from_chars(word.data(), word.data() + word.size(), number);
  if (fault != std::errc() || end != word.data() + word.size() || number < 1)
    return std::nullopt;
  return number;
}

std::optional<Command> commandOf(std::string_view word) {
  constexpr std::array<std::pair<std::string_view, Command>, 6> kCommands = {
      {{"login", Command::login},
       {"logout", Command::logout},
       {"albums", Command::albums},
       {"download", Command::download},
       {"backup", Command::backup},
       {"verify", Command::verify}}};
  for (const auto &[name, command] : kCommands) {
    if (word == name)
      return command;
  }
  return std::nullopt;
}

bool isVerbosity(std::string_view word) {
  return word == "-q" || word == "--quiet" || word == "-v" ||
         word == "--verbose";
}

class Reader {
public:
  Reader(std::span<const std::string_view> words, Language language)
      : language_(language) {
    // The verbosity flags belong to no command, so they are read first,
    // wherever they stand.
    for (const std::string_view word : words) {
      // Each flag overwrites the one before, so "-q -v" ends up verbose.
      if (isVerbosity(word))
        verbosity_ = word == "-q" || word == "--quiet" ? Verbosity::quiet
                                                       : Verbosity::verbose;
      else
        words_.push_back(word);
    }
  }

  Parsed read() {
    Parsed parsed;
    Arguments &out = parsed.arguments;
    out.verbosity = verbosity_;
    // Searches all the words, so --help or --version counts even after an option that would be
    // refused.
    const auto given = [&](std::string_view flag) {
      return std::ranges::find(words_, flag) != words_.end();
    };
    if (given("--help") || given("-h")) {
      out.help = true;
      // "download --help" asks for download's help. In "--help download" the first word is no
      // command, so the general usage is shown.
      if (!words_.empty())
        out.command = commandOf(words_[0]).value_or(Command::none);
      return parsed;
    }
    if (given("--version")) {
      out.version = true;
      return parsed;
    }
    // Here the whole usage text stands in for an error; runCommandLine recognises it by comparison
    // and prints it as it is. A change to this text must keep the two equal.
    if (words_.empty()) {
      parsed.error = say(Text::usage);
      return parsed;
    }
    const std::optional<Command> command = commandOf(words_[0]);
    if (!command) {
      parsed.error = say(Text::unknownCommand) + std::string(words_[0]);
      return parsed;
    }
    // Must be set before readOptions, which decides by the command which options and positional
    // words it accepts.
    out.command = *command;
    parsed.error = readOptions(out);
    if (parsed.error.empty())
      parsed.error = checkComplete(out);
    return parsed;
  }

private:
  std::string say(Text id) const { return std::string(text(language_, id)); }

  // The value of option `name` at words_[at] ("--name=value" or "--name
  // value"); advances past what it used.
  std::optional<std::string> valueOf(std::string_view name, std::size_t &at) {
    // "--size=large" is told by the '=' right after the name. "--size=" yields an empty string,
    // which readOptions refuses; nothing is returned only when no word follows. In the two-word
    // form the next word is taken whatever it looks like.
    const std::string_view word = words_[at];
    if (word.size() > name.size() && word[name.size()] == '=')
      return std::string(word.substr(name.size() + 1));
    if (at + 1 >= words_.size())
      return std::nullopt;
    return std::string(words_[++at]);
  }

  // "--album N..." or "--album=N ...": every number that follows.
  std::string readAlbums(Arguments &out, std::size_t &at) {
    const std::string_view word = words_[at];
    // "--album" is seven characters long, so '=' sits at index 7 and the value starts at 8.
    if (word.size() > 7 && word[7] == '=') {
      const std::string_view first = word.substr(8);
      const std::optional<int> number = rowNumber(first);
      if (!number)
        return first.empty() ? say(Text::missingValue) + "--album"
                             : say(Text::badAlbumNumber) + std::string(first);
      out.albums.push_back(*number);
    }
    const std::size_t next = at + 1;
    // Stops before the first word that is no row number and leaves it to readOptions: "--album 1 3
    // --size" takes 1 and 3. A profile typed as a bare number that fits an int therefore has to
    // stand before --album, or it is read as one more album.
    while (at + 1 < words_.size() && rowNumber(words_[at + 1]))
      out.albums.push_back(*rowNumber(words_[++at]));
    // No number has been read so far. A following word that is not an option is named as the bad
    // number; an option or the end of the line means the value is missing.
    if (out.albums.empty() && at + 1 == next) {
      if (next < words_.size() && !words_[next].starts_with("-"))
        return say(Text::badAlbumNumber) + std::string(words_[next]);
      return say(Text::missingValue) + "--album";
    }
    return {};
  }

  std::string readOptions(Arguments &out) {
    const bool takesProfile =
        out.command == Command::albums || out.command == Command::download;
    const bool downloads =
        out.command == Command::download || out.command == Command::backup;
    for (std::size_t at = 1; at < words_.size(); ++at) {
      const std::string_view word = words_[at];
      // Matches the bare name or the name followed by '='. A mere prefix is not enough:
      // "--sizes=large" has an 's' where the '=' should be, so it is not taken for --size.
      const auto named = [&](std::string_view name) {
        return word == name ||
               (word.starts_with(name) && word.size() > name.size() &&
                word[name.size()] == '=');
      };
      // A lone "-" counts as a positional word, not as an option.
      if (!word.starts_with("-") || word == "-") {
        std::string &positional =
            out.command == Command::verify ? out.dest : out.profile;
        // Refuses a second positional word, and even the first for login, logout and backup.
        if ((!takesProfile && out.command != Command::verify) ||
            !positional.empty())
          return say(Text::extraArgument) + std::string(word);
        positional = word;
      } else if (out.command == Command::verify && word == "--repair") {
        out.repair = true;
      } else if (out.command == Command::albums && word == "--json") {
        out.json = true;
      } else if (out.command == Command::download && word == "--all") {
        out.allAlbums = true;
      } else if (out.command == Command::download && word == "--liked") {
        out.liked = true;
      } else if (downloads && word == "--no-wait") {
        out.wait = false;
      } else if (downloads && word == "--xmp") {
        // Refused while reading, so a build without sidecar support stops before the command
        // starts.
        if (!platform::xmpSidecarsAvailable())
          return say(Text::noXmpHere);
        out.xmp = true;
      } else if (out.command == Command::download && named("--album")) {
        if (std::string error = readAlbums(out, at); !error.empty())
          return error;
      } else if (downloads &&
                 (named("--size") || named("--dest") || named("--names"))) {
        // The condition above matched one of the three names, so what is neither --size nor --dest
        // must be --names.
        const std::string_view name = named("--size")   ? "--size"
                                      : named("--dest") ? "--dest"
                                                        : "--names";
        const std::optional<std::string> value = valueOf(name, at);
        if (!value || value->empty())
          return say(Text::missingValue) + std::string(name);
        if (name == "--dest") {
          out.dest = *value;
        } else if (name == "--names") {
          out.naming = namingNamed(*value);
          if (!out.naming)
            return say(Text::badNames) + *value;
        } else if (const std::optional<std::string> size = sizeNamed(*value)) {
          // Stores the service's name whichever way the size was typed, so later code need not
          // know the window's names.
          out.size = *size;
        } else {
          return say(Text::badSize) + *value;
        }
      } else {
        return say(Text::unknownOption) + std::string(word);
      }
    }
    return {};
  }

  std::string checkComplete(const Arguments &out) const {
    // A verify without a folder passes here: its dest is still empty and may yet come from
    // FOTOLOOM_DEST or the config file in mergeSettings.
    if (out.command != Command::albums && out.command != Command::download)
      return {};
    if (out.profile.empty())
      return say(Text::missingProfile);
    // Counts kinds of selection, not albums. "--album 1 3" makes 1 and passes; "--album 1 --all"
    // makes 2, and no selection makes 0, so both are refused.
    if (out.command == Command::download && (out.albums.empty() ? 0 : 1) +
                                                    (out.allAlbums ? 1 : 0) +
                                                    (out.liked ? 1 : 0) !=
                                                1)
      return say(Text::noSelection);
    return {};
  }

  // Views into the caller's words, which must outlive the Reader. The Arguments hold strings of
  // their own, so the result of parseArguments does not depend on them.
  std::vector<std::string_view> words_;
  Language language_;
  Verbosity verbosity_ = Verbosity::normal;
};

} // namespace

Parsed parseArguments(std::span<const std::string_view> words,
                      Language language) {
  return Reader(words, language).read();
}

std::optional<PhotoNaming> namingNamed(std::string_view name) {
  if (name == "id")
    return PhotoNaming::id;
  if (name == "post")
    return PhotoNaming::post;
  return std::nullopt;
}

// Compares the exact UTF-8 bytes with both names of a row: "large" and "超清" both give "large",
// while "Large" gives nothing.
std::optional<std::string> sizeNamed(std::string_view name) {
  for (const auto &[service, window] : kSizes) {
    if (name == service || name == window)
      return std::string(service);
  }
  return std::nullopt;
}

} // namespace fotoloom::cli
