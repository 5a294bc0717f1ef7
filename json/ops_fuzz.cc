// Sequences of document operations over three documents that share, hold
// and hand around each other's nodes: scans, reads, edits, removals,
// merges, detaching, handles and copies, in any order, with every document
// destroyed at the end. Faults in who owns what (a node, an arena, a key)
// show up here under the sanitizers.
//
// The input is lines of text, one operation each, so that seeds can be
// written by hand:
//
//   <op><a>[<b>]<arguments>
//
// <op> picks the operation (a byte that names none picks one by its value);
// <a> is a digit: document a % 3 is the one acted on and a / 3 gives two
// flags; operations that take a second document read <b> the same way.
// The arguments are fields split at '|': a path, then a name, an index or a
// value; a JSON text argument is the rest of the line. W operations widen
// each byte to one UTF-16 unit. For example "p0[[1]]" parses [[1]] into
// document 0 and "H10|0" makes document 1 share element 0 of its root.
#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "json/json_document.h"

namespace {

using fotoloom::JsonDocument;
using fotoloom::JsonHandle;

// Larger indices would only make the fuzzer spend its time writing nulls.
constexpr std::int64_t kMaxIndex = 64;
// A copy between documents is skipped when both together serialize longer
// than this, so that self-appends cannot double a tree without end.
constexpr std::size_t kMaxCopyBytes = 16384;
constexpr std::size_t kMaxHeld = 64;

// A failed consistency check between two reads of the same tree.
void check(bool holds) {
  if (!holds)
    __builtin_trap();
}

std::u16string widen(std::string_view bytes) {
  return std::u16string(bytes.begin(), bytes.end());
}

// The field `index` of `arguments` split at '|'; the field `last` takes the
// rest of the line, separators included.
std::string_view field(std::string_view arguments, int index, int last) {
  for (int i = 0; i < index; ++i) {
    const std::size_t bar = arguments.find('|');
    if (bar == std::string_view::npos)
      return {};
    arguments.remove_prefix(bar + 1);
  }
  if (index == last)
    return arguments;
  return arguments.substr(0, arguments.find('|'));
}

std::int64_t integerIn(std::string_view text) {
  std::int64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

double realIn(std::string_view text) {
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Within -kMaxIndex..kMaxIndex, so that no value narrows to a large int.
int indexIn(std::string_view text) {
  const std::int64_t value = integerIn(text);
  if (value > kMaxIndex)
    return static_cast<int>(value % (kMaxIndex + 1));
  return static_cast<int>(std::max(value, -kMaxIndex));
}

// Paths with a number above kMaxIndex in them are skipped: writing through
// "[99999999]" pads an array with that many nulls.
bool tamePath(std::string_view path) {
  std::int64_t run = 0;
  for (char c : path) {
    if (c >= '0' && c <= '9') {
      run = std::min<std::int64_t>(run * 10 + (c - '0'), kMaxIndex + 1);
      if (run > kMaxIndex)
        return false;
    } else {
      run = 0;
    }
  }
  return true;
}

std::size_t bytesOf(const JsonDocument &d) { return d.toJsonW().size(); }

// Reads that change nothing, and what must hold between them.
void readAll(const JsonDocument &d, std::string_view path) {
  const std::u16string wide = widen(path);
  d.getString(path);
  d.getStringW(wide);
  d.getInteger(path);
  d.getIntegerW(wide);
  d.getReal(path);
  d.getBool(path);
  d.getLiteral(path);
  d.getLiteralW(wide);
  d.getKey(path);
  d.getKeyW(wide);
  d.getTypeW(wide);
  d.getCountW(wide);
  d.hasW(wide);
  d.has(path);
  // -1 is a missing node or a raw token, which is written as it stands.
  if (d.getType(path) == -1)
    check(d.getCount(path) == 0 && d.toJson(path) == d.getLiteral(path));
}

void readChildren(const JsonDocument &d, std::string_view path) {
  std::vector<JsonDocument> children;
  const int count = d.getChildren(path, children);
  check(count == d.getCount(path));
  check(static_cast<int>(children.size()) == count);
  std::vector<std::string> keys;
  const int named = d.getKeys(path, keys);
  if (d.getType(path) == static_cast<int>(fotoloom::JsonKind::Object)) {
    check(named == count);
    for (int i = 0; i < count; ++i)
      check(children[static_cast<std::size_t>(i)].getKey() ==
            keys[static_cast<std::size_t>(i)]);
  } else {
    check(named == 0);
  }
  for (const JsonDocument &child : children)
    check(child.getParent().getCount() == count);
}

JsonDocument newValue(const JsonDocument &maker, std::string_view kind) {
  const std::string_view rest = kind.empty() ? kind : kind.substr(1);
  switch (kind.empty() ? 'o' : kind[0]) {
  case 'a':
    return maker.newArray();
  case 'n':
    return maker.newNull();
  case 't':
    return maker.newBool(true);
  case 'f':
    return maker.newBool(false);
  case 's':
    return maker.newString(rest);
  case 'S':
    return maker.newStringW(widen(rest));
  case 'i':
    return maker.newInteger(integerIn(rest));
  case 'r':
    return maker.newReal(realIn(rest));
  default:
    return maker.newObject();
  }
}

// Every operation letter; the ones after ':' take a second document.
constexpr std::string_view kOps = "pPcCxrjksSiIfbnRuUzZdogGqwyYE:"
                                  "mal=>hHNOKvMAe";
// Operations whose first field is something other than a path.
constexpr std::string_view kPathless = "pPcCxdqwYEv";

class Session {
public:
  void run(std::string_view line) {
    if (line.size() < 2)
      return;
    char op = line[0];
    std::size_t at = kOps.find(op);
    if (at == std::string_view::npos || op == ':') {
      op = kOps[static_cast<unsigned char>(op) % kOps.size()];
      at = kOps.find(op);
      if (op == ':')
        return;
    }
    const unsigned a = static_cast<unsigned char>(line[1] - '0');
    JsonDocument &d = docs_[a % 3];
    const unsigned flags = a / 3;
    std::string_view arguments = line.substr(2);
    JsonDocument *other = nullptr;
    if (at > kOps.find(':')) {
      if (arguments.empty())
        return;
      other = &docs_[static_cast<unsigned char>(arguments[0] - '0') % 3];
      arguments.remove_prefix(1);
    }
    const std::string_view path = field(arguments, 0, 1);
    if (kPathless.find(op) == std::string_view::npos && !tamePath(path))
      return;
    const std::string_view second = field(arguments, 1, 1);
    apply(op, d, other, flags, arguments, path, second);
  }

private:
  void apply(char op, JsonDocument &d, JsonDocument *other, unsigned flags,
             std::string_view arguments, std::string_view path,
             std::string_view second) {
    const bool one = (flags & 1) != 0;
    const bool two = (flags & 2) != 0;
    const std::u16string widePath = widen(path);
    switch (op) {
    case 'p':
      d.parse(arguments, one);
      break;
    case 'P':
      d.parseW(widen(arguments), one);
      break;
    case 'c':
      d.create(arguments, one);
      break;
    case 'C':
      d.createW(widen(arguments), one);
      break;
    case 'x':
      d.clear();
      break;
    case 'r':
      readAll(d, path);
      break;
    case 'j':
      d.toJson(path, one, !two);
      d.toJsonW(widePath, two, !one);
      break;
    case 'k':
      readChildren(d, path);
      break;
    case 's':
      one ? d.setStringW(widePath, widen(second)) : d.setString(path, second);
      break;
    case 'S':
      d.getNode(path).setString("", second);
      break;
    case 'i':
      d.setInteger(path, integerIn(second));
      break;
    case 'I':
      d.setIntegerW(widePath, integerIn(second));
      break;
    case 'f':
      one ? d.setRealW(widePath, realIn(second))
          : d.setReal(path, realIn(second));
      break;
    case 'b':
      one ? d.setBoolW(widePath, !second.empty() && second != "0")
          : d.setBool(path, !second.empty() && second != "0");
      break;
    case 'n':
      one ? d.setNullW(widePath) : d.setNull(path);
      break;
    case 'R':
      one ? d.removeElementW(widePath, indexIn(second))
          : d.removeElement(path, indexIn(second));
      break;
    case 'u':
      d.removeMember(path, second);
      break;
    case 'U':
      d.removeMemberW(widePath, widen(second));
      break;
    case 'z':
      d.clearNode(path);
      break;
    case 'Z':
      d.clearNodeW(widePath);
      break;
    case 'd':
      d.detach();
      break;
    case 'o':
      one ? d.sortKeysW(widePath, two) : d.sortKeys(path, two);
      break;
    case 'g':
      d.merge(path, second, one, two);
      break;
    case 'G':
      d.mergeW(widePath, widen(second), one, two);
      break;
    case 'q':
      remembered_ = d.getHandle();
      break;
    case 'w':
      d.setHandle(remembered_);
      break;
    case 'y':
      if (held_.size() >= kMaxHeld)
        held_.clear();
      if (std::vector<JsonDocument> children; d.getChildren(path, children))
        held_.insert(held_.end(), children.begin(), children.end());
      break;
    case 'Y':
      if (!held_.empty())
        d = held_[static_cast<std::size_t>(integerIn(path)) % held_.size()];
      break;
    case 'E':
      held_.clear();
      break;
    default:
      applyWithOther(op, d, *other, one, path, second);
    }
  }

  void applyWithOther(char op, JsonDocument &d, JsonDocument &other, bool one,
                      std::string_view path, std::string_view second) {
    const bool copies = op == 'm' || op == 'a' || op == 'l' || op == 'M' ||
                        op == 'A' || op == 'e';
    if (copies && bytesOf(d) + bytesOf(other) > kMaxCopyBytes)
      return;
    switch (op) {
    case 'm':
      one ? d.setMemberW(widen(path), widen(second), other)
          : d.setMember(path, second, other);
      break;
    case 'a':
      one ? d.appendW(widen(path), other) : d.append(path, other);
      break;
    case 'l':
      one ? d.setElementW(widen(path), indexIn(second), other)
          : d.setElement(path, indexIn(second), other);
      break;
    case 'M':
      d.mergeMembers(path, other);
      break;
    case 'A':
      d.appendElements(path, other);
      break;
    case 'e':
      // A merge of one document's text into another.
      d.merge(path, other.toJson(), false, one);
      break;
    case '=':
      d = other;
      break;
    case '>':
      d = std::move(other);
      break;
    case 'h':
      d = one ? other.getMemberW(widen(path), widen(second))
              : other.getMember(path, second);
      break;
    case 'H':
      d = one ? other.getElementW(widen(path), indexIn(second))
              : other.getElement(path, indexIn(second));
      break;
    case 'N':
      d = one ? other.getNodeW(widen(path)) : other.getNode(path);
      break;
    case 'O':
      d = one ? other.getParentW(widen(path)) : other.getParent(path);
      break;
    case 'K':
      d = one ? other.cloneNodeW(widen(path)) : other.cloneNode(path);
      break;
    case 'v':
      d = newValue(other, path);
      break;
    }
  }

  JsonDocument docs_[3];
  // Documents sharing children, kept across operations.
  std::vector<JsonDocument> held_;
  JsonHandle remembered_ = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  std::string_view input(reinterpret_cast<const char *>(data), size);
  Session session;
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    session.run(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  return 0;
}
