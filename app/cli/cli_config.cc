#include "app/cli/cli_config.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <set>

#include "app/cli/cli_arguments.h"
#include "app/cli/utf8_paths.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/user_folders.h"

namespace fotoloom::cli {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

bool isKeyCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Reads the values of one line (or of a list over several) from `rest`,
// consuming what it read.
class ValueReader {
public:
  explicit ValueReader(std::string_view rest) : rest_(rest) {}

  // A string, or a bare run of digits (a user id); nothing when `rest`
  // holds neither.
  std::optional<std::string> scalar() {
    skipBlanks();
    if (rest_.empty())
      return std::nullopt;
    if (rest_.front() == '\'')
      return literal();
    if (rest_.front() == '"')
      return basic();
    std::size_t digits = 0;
    while (digits < rest_.size() && rest_[digits] >= '0' &&
           rest_[digits] <= '9')
      ++digits;
    if (digits == 0)
      return std::nullopt;
    std::string number(rest_.substr(0, digits));
    rest_.remove_prefix(digits);
    return number;
  }

  bool take(char c) {
    skipBlanks();
    if (rest_.empty() || rest_.front() != c)
      return false;
    rest_.remove_prefix(1);
    return true;
  }

  // Nothing but blanks and a comment is left.
  bool atEnd() {
    skipBlanks();
    return rest_.empty() || rest_.front() == '#';
  }

private:
  void skipBlanks() {
    while (!rest_.empty() && isBlank(rest_.front()))
      rest_.remove_prefix(1);
  }

  std::optional<std::string> literal() {
    const std::size_t end = rest_.find('\'', 1);
    if (end == std::string_view::npos)
      return std::nullopt;
    std::string value(rest_.substr(1, end - 1));
    rest_.remove_prefix(end + 1);
    return value;
  }

  // A basic string with the escapes a path or an address may need.
  std::optional<std::string> basic() {
    std::string value;
    for (std::size_t at = 1; at < rest_.size(); ++at) {
      const char c = rest_[at];
      if (c == '"') {
        rest_.remove_prefix(at + 1);
        return value;
      }
      if (c != '\\') {
        value += c;
        continue;
      }
      if (++at == rest_.size())
        return std::nullopt;
      switch (rest_[at]) {
      case '"':
      case '\\':
        value += rest_[at];
        break;
      case 't':
        value += '\t';
        break;
      case 'n':
        value += '\n';
        break;
      default:
        return std::nullopt;
      }
    }
    return std::nullopt;
  }

  std::string_view rest_;
};

class Parser {
public:
  Parser(std::string_view fileName, Language language)
      : fileName_(fileName), language_(language) {}

  ConfigRead parse(std::string_view text) {
    std::size_t lineNumber = 0;
    while (!text.empty() && read_.error.empty()) {
      const std::size_t end = std::min(text.find('\n'), text.size());
      const std::string_view line = text.substr(0, end);
      text.remove_prefix(std::min(end + 1, text.size()));
      ++lineNumber;
      if (inList_)
        listLine(line, lineNumber);
      else
        keyLine(line, lineNumber);
    }
    if (inList_ && read_.error.empty())
      fault(listStart_, Text::configUnclosedList);
    return std::move(read_);
  }

private:
  void keyLine(std::string_view line, std::size_t number) {
    line = trimmed(line);
    if (line.empty() || line.front() == '#')
      return;
    std::size_t keyEnd = 0;
    while (keyEnd < line.size() && isKeyCharacter(line[keyEnd]))
      ++keyEnd;
    const std::string key(line.substr(0, keyEnd));
    ValueReader values(line.substr(keyEnd));
    if (key.empty() || !values.take('='))
      return fault(number, Text::configMalformed);
    if (!seen_.insert(key).second)
      return fault(number, Text::configDuplicateKey, key);
    if (key == "profiles") {
      if (!values.take('['))
        return fault(number, Text::configBadValue, key);
      listStart_ = number;
      inList_ = true;
      listItems(values, number);
      return;
    }
    const std::optional<std::string> value = values.scalar();
    if (!value || !values.atEnd())
      return fault(number, Text::configBadValue, key);
    if (key == "dest") {
      read_.config.dest = *value;
    } else if (key == "size") {
      const std::optional<std::string> size = sizeNamed(*value);
      if (!size)
        return fault(number, Text::badSize, *value);
      read_.config.size = *size;
    } else if (key == "names") {
      read_.config.names = namingNamed(*value);
      if (!read_.config.names)
        return fault(number, Text::badNames, *value);
    } else {
      read_.warnings.push_back(
          where(number) + std::string(text(language_, Text::configUnknownKey)) +
          key);
    }
  }

  void listLine(std::string_view line, std::size_t number) {
    ValueReader values(line);
    listItems(values, number);
  }

  // Items of the open list up to the end of the line or the list's "]".
  void listItems(ValueReader &values, std::size_t number) {
    for (;;) {
      if (values.take(']')) {
        inList_ = false;
        if (!values.atEnd())
          fault(number, Text::configBadValue, "profiles");
        return;
      }
      if (values.atEnd())
        return;
      const std::optional<std::string> item = values.scalar();
      if (!item || item->empty())
        return fault(number, Text::configBadValue, "profiles");
      read_.config.profiles.push_back(*item);
      if (!values.take(',') && !values.atEnd() && !peekClose(values))
        return fault(number, Text::configBadValue, "profiles");
    }
  }

  static bool peekClose(ValueReader values) { return values.take(']'); }

  std::string where(std::size_t number) const {
    return std::string(fileName_) + ":" + std::to_string(number) + ": ";
  }

  void fault(std::size_t number, Text why, std::string_view detail = {}) {
    read_.error =
        where(number) + std::string(text(language_, why)) + std::string(detail);
  }

  std::string_view fileName_;
  Language language_;
  ConfigRead read_;
  std::set<std::string> seen_;
  bool inList_ = false;
  std::size_t listStart_ = 0;
};

} // namespace

ConfigRead parseConfig(std::string_view text, std::string_view fileName,
                       Language language) {
  return Parser(fileName, language).parse(text);
}

std::string configPath() {
  const std::u16string folder = platform::userConfigFolder();
  if (folder.empty())
    return {};
  return platform::hostPath(folder + u"\\fotoloom\\config.toml");
}

ConfigRead readConfig(Language language) {
  const std::string path = configPath();
  if (path.empty())
    return {};
  std::ifstream file(pathFromUtf8(path), std::ios::binary);
  if (!file)
    return {};
  const std::string text((std::istreambuf_iterator<char>(file)),
                         std::istreambuf_iterator<char>());
  return parseConfig(text, path, language);
}

} // namespace fotoloom::cli
