#include "app/cli/cli_arguments.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

namespace fotoloom::cli {
namespace {

constexpr std::array<std::string_view, 4> kSizes = {"large", "mw1024", "mw690",
                                                    "thumb300"};

std::optional<int> rowNumber(std::string_view word) {
  int number = 0;
  const auto [end, fault] =
      std::from_chars(word.data(), word.data() + word.size(), number);
  if (fault != std::errc() || end != word.data() + word.size() || number < 1)
    return std::nullopt;
  return number;
}

std::optional<Command> commandOf(std::string_view word) {
  if (word == "login")
    return Command::login;
  if (word == "albums")
    return Command::albums;
  if (word == "download")
    return Command::download;
  return std::nullopt;
}

class Reader {
public:
  Reader(std::span<const std::string_view> words, Language language)
      : words_(words), language_(language) {}

  Parsed read() {
    Parsed parsed;
    Arguments &out = parsed.arguments;
    if (std::ranges::find(words_, "--help") != words_.end() ||
        std::ranges::find(words_, "-h") != words_.end()) {
      out.help = true;
      if (!words_.empty())
        out.command = commandOf(words_[0]).value_or(Command::none);
      return parsed;
    }
    if (words_.empty()) {
      parsed.error = say(Text::usage);
      return parsed;
    }
    const std::optional<Command> command = commandOf(words_[0]);
    if (!command) {
      parsed.error = say(Text::unknownCommand) + std::string(words_[0]);
      return parsed;
    }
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
    const std::string_view word = words_[at];
    if (word.size() > name.size() && word[name.size()] == '=')
      return std::string(word.substr(name.size() + 1));
    if (at + 1 >= words_.size())
      return std::nullopt;
    return std::string(words_[++at]);
  }

  std::string readOptions(Arguments &out) {
    const bool takesProfile = out.command != Command::login;
    for (std::size_t at = 1; at < words_.size(); ++at) {
      const std::string_view word = words_[at];
      const auto named = [&](std::string_view name) {
        return word == name ||
               (word.starts_with(name) && word[name.size()] == '=');
      };
      if (!word.starts_with("-") || word == "-") {
        if (!takesProfile || !out.profile.empty())
          return say(Text::extraArgument) + std::string(word);
        out.profile = word;
      } else if (out.command == Command::albums && word == "--json") {
        out.json = true;
      } else if (out.command == Command::download && word == "--all") {
        out.allAlbums = true;
      } else if (out.command == Command::download && word == "--liked") {
        out.liked = true;
      } else if (out.command == Command::download && word == "--no-wait") {
        out.wait = false;
      } else if (out.command == Command::download && word == "--album") {
        const std::size_t first = at + 1;
        while (at + 1 < words_.size() && rowNumber(words_[at + 1]))
          out.albums.push_back(*rowNumber(words_[++at]));
        if (at + 1 == first) {
          if (first < words_.size() && !words_[first].starts_with("-"))
            return say(Text::badAlbumNumber) + std::string(words_[first]);
          return say(Text::missingValue) + "--album";
        }
      } else if (out.command == Command::download &&
                 (named("--size") || named("--dest"))) {
        const std::string_view name = named("--size") ? "--size" : "--dest";
        const std::optional<std::string> value = valueOf(name, at);
        if (!value || value->empty())
          return say(Text::missingValue) + std::string(name);
        if (name == "--dest") {
          out.dest = *value;
        } else if (std::ranges::find(kSizes, *value) == kSizes.end()) {
          return say(Text::badSize) + *value;
        } else {
          out.size = *value;
        }
      } else {
        return say(Text::unknownOption) + std::string(word);
      }
    }
    return {};
  }

  std::string checkComplete(const Arguments &out) const {
    if (out.command == Command::login)
      return {};
    if (out.profile.empty())
      return say(Text::missingProfile);
    if (out.command == Command::download && (out.albums.empty() ? 0 : 1) +
                                                    (out.allAlbums ? 1 : 0) +
                                                    (out.liked ? 1 : 0) !=
                                                1)
      return say(Text::noSelection);
    return {};
  }

  std::span<const std::string_view> words_;
  Language language_;
};

} // namespace

Parsed parseArguments(std::span<const std::string_view> words,
                      Language language) {
  return Reader(words, language).read();
}

} // namespace fotoloom::cli
