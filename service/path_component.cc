#include "service/path_component.h"

#include <algorithm>
#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/codepage.h"
#include "service/failure_report.h"
#include "service/name_nuls.h"

namespace fotoloom {
namespace {

constexpr char kReplacement = '_';

// Bidirectional and other invisible format characters make a name read as
// another one ("\u202Egpj.exe" shows as "exe.jpg").
bool invisibleFormat(char32_t c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

bool refusedInNames(char32_t c) {
  if (c < 0x20 || c == kNulInName || invisibleFormat(c)) {
    return true;
  }
  switch (c) {
  case '\\':
  case '/':
  case '<':
  case '>':
  case ':':
  case '"':
  case '|':
  case '?':
  case '*':
    return true;
  default:
    return false;
  }
}

// The longest one entry may be: in bytes of UTF-8 where the file system
// takes names so (Linux), in UTF-16 units on Windows.
constexpr std::size_t kEntryLimit = 255;
#ifdef _WIN32
constexpr bool kEntriesInUtf16 = true;
#else
constexpr bool kEntriesInUtf16 = false;
#endif
// An extension this long or shorter (with its dot) survives a cut.
constexpr std::size_t kKeptExtension = 16;

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// The units of the character at `i`: a surrogate pair is one.
std::size_t unitsAt(std::u16string_view text, std::size_t i) {
  return i + 1 < text.size() && isHighSurrogate(text[i]) &&
                 isLowSurrogate(text[i + 1])
             ? 2
             : 1;
}

// What the character of `units` units at `i` takes of an entry.
std::size_t entryLengthAt(std::u16string_view text, std::size_t i,
                          std::size_t units) {
  if (kEntriesInUtf16) {
    return units;
  }
  if (units == 2) {
    return 4;
  }
  return text[i] < 0x80 ? 1 : text[i] < 0x800 ? 2 : 3;
}

std::size_t entryLength(std::u16string_view text) {
  std::size_t length = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t units = unitsAt(text, i);
    length += entryLengthAt(text, i, units);
    i += units;
  }
  return length;
}

// The longest start of `text` that takes at most `room`, whole characters.
std::u16string_view fittingPrefix(std::u16string_view text, std::size_t room) {
  std::size_t length = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t units = unitsAt(text, i);
    length += entryLengthAt(text, i, units);
    if (length > room) {
      break;
    }
    i += units;
  }
  return text.substr(0, i);
}

// Windows drops dots and spaces at the end of a name, so "x .." would be
// made as "x" and then not found under its own name.
void replaceTrailingDotsAndSpaces(std::u16string &name) {
  for (auto end = name.rbegin();
       end != name.rend() && (*end == u'.' || *end == u' '); ++end)
    *end = kReplacement;
}

char16_t asciiUpper(char16_t unit) {
  return unit >= u'a' && unit <= u'z' ? static_cast<char16_t>(unit - 0x20)
                                      : unit;
}

bool sameIgnoringAsciiCase(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
           return asciiUpper(x) == asciiUpper(y);
         });
}

// Windows opens the device, not a file, for these names whatever follows
// the first dot, and ignores spaces before that dot.
bool reservedOnWindows(std::u16string_view name) {
  std::u16string_view base = name.substr(0, name.find(u'.'));
  while (!base.empty() && base.back() == u' ')
    base.remove_suffix(1);
  for (const std::u16string_view device :
       {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"}) {
    if (sameIgnoringAsciiCase(base, device)) {
      return true;
    }
  }
  if (base.size() != 4) {
    return false;
  }
  const char16_t digit = base[3];
  const bool numbered = (digit >= u'1' && digit <= u'9') || digit == u'¹' ||
                        digit == u'²' || digit == u'³';
  return numbered && (sameIgnoringAsciiCase(base.substr(0, 3), u"COM") ||
                      sameIgnoringAsciiCase(base.substr(0, 3), u"LPT"));
}

// The index, the temporary files and whatever else the program keeps in an
// album folder start with ".fotoloom-"; the failure file has its own name.
bool programsOwn(std::u16string_view name) {
  constexpr std::u16string_view kOwnPrefix = u".fotoloom-";
  static const std::u16string failureFile =
      platform::wideFromUtf8(kFailureFileName);
  return sameIgnoringAsciiCase(name.substr(0, kOwnPrefix.size()), kOwnPrefix) ||
         sameIgnoringAsciiCase(name, failureFile);
}

} // namespace

std::string toPathComponent(std::string_view text) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Read as the conversion at the file system reads it: a lead byte
    // without a trail byte after it stands alone, and so does the next byte.
    const std::size_t length = platform::programCharLengthAt(text.substr(i));
    const auto lead = static_cast<unsigned char>(text[i]);
    if (length == 2) {
      result.append(text.substr(i, 2));
    } else if (refusedInNames(lead) || platform::programCharLength(lead) == 2) {
      // A lone lead byte converts to "?", and at the end of a name it would
      // take the separator that follows as its second byte.
      result += kReplacement;
    } else {
      result += static_cast<char>(lead);
    }
    i += length;
  }
  if (!result.empty() && result.find_first_not_of(". ") == std::string::npos) {
    return std::string(1, kReplacement);
  }
  // Windows drops dots and spaces at the end of a name, so "x .." would be
  // made as "x" and then not found under its own name.
  for (auto end = result.rbegin();
       end != result.rend() && (*end == '.' || *end == ' '); ++end)
    *end = kReplacement;
  return result;
}

std::u16string toPathComponentW(std::u16string_view text) {
  std::u16string result;
  result.reserve(text.size());
  for (const char16_t unit : text) {
    result += refusedInNames(unit) ? char16_t{kReplacement} : unit;
  }
  if (!result.empty() &&
      result.find_first_not_of(u". ") == std::u16string::npos) {
    return std::u16string(1, kReplacement);
  }
  replaceTrailingDotsAndSpaces(result);
  if (reservedOnWindows(result) || programsOwn(result)) {
    result.insert(result.begin(), char16_t{kReplacement});
  }
  if (entryLength(result) <= kEntryLimit) {
    return result;
  }
  // Cut the stem, so that a photo keeps its type.
  std::size_t stemEnd = result.size();
  const std::size_t dot = result.rfind(u'.');
  if (dot != std::u16string::npos && dot > 0 &&
      result.size() - dot <= kKeptExtension) {
    stemEnd = dot;
  }
  const std::u16string_view extension =
      std::u16string_view(result).substr(stemEnd);
  std::u16string cut(
      fittingPrefix(std::u16string_view(result).substr(0, stemEnd),
                    kEntryLimit - entryLength(extension)));
  cut += extension;
  replaceTrailingDotsAndSpaces(cut);
  return cut;
}

std::u16string withSuffixW(std::u16string_view component,
                           std::u16string_view suffix) {
  const std::size_t suffixLength = entryLength(suffix);
  std::u16string result(fittingPrefix(
      component, suffixLength < kEntryLimit ? kEntryLimit - suffixLength : 0));
  result += suffix;
  return result;
}

std::vector<std::u16string>
distinctComponentsW(std::vector<std::u16string> names) {
  // Every name as it came is taken, so that a name that was no other's
  // keeps its entry whatever comes before it.
  std::unordered_set<std::u16string> taken(names.begin(), names.end());
  std::unordered_set<std::u16string> seen;
  std::unordered_map<std::u16string, int> nextNumber;
  for (std::u16string &name : names) {
    if (seen.insert(name).second) {
      continue;
    }
    int &number = nextNumber.try_emplace(name, 2).first->second;
    std::u16string candidate;
    do {
      const std::string digits = std::to_string(number++);
      candidate = withSuffixW(
          name, u" (" + std::u16string(digits.begin(), digits.end()) + u")");
    } while (!taken.insert(candidate).second);
    name = std::move(candidate);
  }
  return names;
}

} // namespace fotoloom
