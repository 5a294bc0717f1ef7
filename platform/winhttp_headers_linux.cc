// Request header lists with WinHttpAddRequestHeaders's modifiers.
#include <algorithm>

#include "platform/winhttp_objects_linux.h"

namespace platform::winhttp {
namespace {

// Edits a request's header list the way WinHttpAddRequestHeaders asks: apply cuts the text into
// lines, checks each name, then appends, replaces or removes a field, and has and find search the
// same vector. Names match without regard to ASCII case, and where one name occurs twice find
// gives the field added first. The pointer it returns points into the vector, so a later apply can
// leave it dangling.
bool isTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u > ' ' && u < 0x7F && c != ':' && c != '(' && c != ')' && c != '<' &&
         c != '>' && c != '@' && c != ',' && c != ';' && c != '\\' &&
         c != '"' && c != '/' && c != '[' && c != ']' && c != '?' && c != '=' &&
         c != '{' && c != '}';
}

} // namespace

bool HeaderList::has(std::string_view name) const {
  return find(name) != nullptr;
}

const std::string *HeaderList::find(std::string_view name) const {
  for (const Field &field : fields_)
    if (equalsNoCase(field.name, name))
      return &field.value;
  return nullptr;
}

bool HeaderList::apply(std::string_view lines, DWORD modifiers, DWORD &error) {
  // Joining values is refused before a line is read, so this failure leaves the list unchanged.
  if ((modifiers & (WINHTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA |
                    WINHTTP_ADDREQ_FLAG_COALESCE_WITH_SEMICOLON)) != 0) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  std::size_t start = 0;
  bool any = false;
  while (start < lines.size()) {
    std::size_t end = lines.find("\r\n", start);
    if (end == std::string_view::npos)
      end = lines.size();
    const std::string_view line = lines.substr(start, end - start);
    // After the last line, end is lines.size(), so start lands beyond the size and the loop ends.
    start = end + 2;
    if (line.empty())
      continue;
    // A CR or LF outside a CR LF pair would smuggle a header line in.
    if (line.find_first_of(std::string_view("\r\n\0", 3)) !=
        std::string_view::npos) {
      error = ERROR_WINHTTP_INVALID_HEADER;
      return false;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) {
      error = ERROR_WINHTTP_INVALID_HEADER;
      return false;
    }
    const std::string_view name = trimBlanks(line.substr(0, colon));
    const std::string_view value = trimBlanks(line.substr(colon + 1));
    if (name.empty() || !std::all_of(name.begin(), name.end(), isTokenChar)) {
      error = ERROR_WINHTTP_INVALID_HEADER;
      return false;
    }
    any = true;
    const auto found =
        std::find_if(fields_.begin(), fields_.end(), [&](const Field &f) {
          return equalsNoCase(f.name, name);
        });
    if ((modifiers & WINHTTP_ADDREQ_FLAG_REPLACE) != 0) {
      if (found != fields_.end()) {
        // An empty value removes every field of that name, a non-empty one overwrites only the
        // first.
        if (value.empty()) {
          std::erase_if(fields_, [&](const Field &f) {
            return equalsNoCase(f.name, name);
          });
        } else {
          found->value = std::string(value);
        }
        continue;
      }
      // REPLACE alone needs an existing field; together with ADD a missing one falls through to
      // the append below.
      if ((modifiers & WINHTTP_ADDREQ_FLAG_ADD) == 0) {
        error = ERROR_WINHTTP_HEADER_NOT_FOUND;
        return false;
      }
    } else if ((modifiers & WINHTTP_ADDREQ_FLAG_ADD_IF_NEW) != 0 &&
               found != fields_.end()) {
      error = ERROR_WINHTTP_HEADER_ALREADY_EXISTS;
      return false;
    }
    fields_.push_back({std::string(name), std::string(value)});
  }
  // Text made up of nothing but line breaks is a bad parameter, not a success.
  if (!any) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  return true;
}

} // namespace platform::winhttp
