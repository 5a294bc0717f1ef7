/*
 * Turns path text into name and index steps and walks a node tree along them. The constructor
 * unescapes its own copy of the text in place, noting offsets as it goes, and builds the steps
 * from them at the end. Both resolvers then take the steps in order, each from the node the last
 * one reached. Reading gives up at the first step that doesn't fit, while writing converts and
 * creates nodes on the way.
 */
#include "json/path.h"

#include "platform/wide_text.h"
#include "json/json_node.h"

namespace fotoloom {
namespace {

bool isEscapedInPaths(char16_t unit) {
  return unit == u'.' || unit == u'[' || unit == u']' || unit == u'\\';
}

std::int32_t readIndex(std::u16string_view digits) {
  // Blanks and a plus sign before the digits are read the same on every
  // system: the systems' StrToIntW differ on them.
  while (!digits.empty() && (digits.front() == u' ' || digits.front() == u'\t'))
    digits.remove_prefix(1);
  // The plus goes only when a digit follows, so "+7" is read as "7" while "+-7" reaches StrToIntW
  // as written.
  if (digits.size() > 1 && digits[0] == u'+' && digits[1] >= u'0' &&
      digits[1] <= u'9')
    digits.remove_prefix(1);
  // The digits are a view into the middle of the path, with no NUL after them, and StrToIntW needs
  // one.
  std::u16string terminated(digits);
  return StrToIntW(terminated.c_str());
}

} // namespace

JsonPath::JsonPath(std::u16string_view path)
    : text_(path.substr(0, path.find(u'\0'))) {
  struct Pending {
    PathStep::Kind kind;
    std::size_t start;
    std::size_t length;
    std::int32_t index;
  };
  std::vector<Pending> pending;
  std::size_t n = text_.size();
  std::size_t segStart = 0;
  std::size_t bracketStart = 0;
  bool inBracket = false;
  const auto addName = [&](std::size_t end) {
    if (end > segStart)
      pending.push_back({PathStep::Kind::name, segStart, end - segStart, 0});
  };
  // The extra round at j == n ends the last name, which has no separator after it.
  for (std::size_t j = 0; j <= n; ++j) {
    const char16_t u = j < n ? text_[j] : u'\0';
    if (j < n && u == u'\\') {
      // Erasing the backslash moves the escaped unit to j, and the loop then steps past it, so it
      // never acts as a separator. In "a\.b" the dot lands at 1, j goes on to 2, and one name
      // "a.b" comes out.
      if (j + 1 < n && isEscapedInPaths(text_[j + 1])) {
        text_.erase(j, 1);
        --n;
      }
      continue;
    }
    if (j == n || u == u'.') {
      addName(j);
      segStart = j + 1;
    } else if (u == u'[') {
      bracketStart = j + 1;
      // Must run before segStart moves: in "list[3]" this is what adds "list".
      addName(j);
      inBracket = true;
      segStart = bracketStart;
    } else if (u == u']') {
      if (inBracket) {
        const std::u16string_view digits(text_.data() + bracketStart,
                                         j - bracketStart);
        pending.push_back({PathStep::Kind::index, 0, 0, readIndex(digits)});
      }
      segStart = j + 1;
    }
  }
  // Views are taken once the text no longer changes.
  steps_.reserve(pending.size());
  for (const Pending &p : pending) {
    if (p.kind == PathStep::Kind::name)
      steps_.push_back(
          {p.kind, std::u16string_view(text_.data() + p.start, p.length), 0});
    else
      steps_.push_back({p.kind, {}, p.index});
  }
}

// A path without steps answers `start` itself.
JsonNode *resolveForRead(JsonNode *start, const JsonPath &path) {
  JsonNode *node = start;
  for (const PathStep &step : path.steps()) {
    if (node == nullptr)
      return nullptr;
    if (step.kind == PathStep::Kind::name) {
      node = node->kind == JsonKind::Object
                 ? findMember(*node->value.table, step.name)
                 : nullptr;
    } else if (node->kind == JsonKind::Array) {
      node = listAt(*node->value.list, step.index);
    } else if (node->kind == JsonKind::Object) {
      // On an object an index counts members in their current order, so sorting changes what it
      // finds.
      node = memberAt(*node->value.table, step.index);
    } else {
      node = nullptr;
    }
  }
  return node;
}

// Nothing is rolled back on failure: conversions and nodes made by earlier steps stay in the tree.
JsonNode *resolveForWrite(JsonNode *start, const JsonPath &path) {
  JsonNode *node = start;
  for (const PathStep &step : path.steps()) {
    if (node == nullptr)
      return nullptr;
    if (step.kind == PathStep::Kind::name) {
      if (!makeObject(node))
        return nullptr;
      JsonNode *member = findMember(*node->value.table, step.name);
      if (member == nullptr) {
        member = newNullNode(nullptr);
        if (member == nullptr)
          return nullptr;
        if (!putMember(node, step.name, member)) {
          // The member was not taken by the object, so it is still ours to release.
          release(member);
          return nullptr;
        }
      }
      node = member;
    } else {
      if (!makeArray(node))
        return nullptr;
      NodeList &list = *node->value.list;
      // Index 2 on an empty list appends three nulls, the last being the target. A negative index
      // skips the loop and is left to listAt.
      while (step.index >= list.count) {
        JsonNode *filler = newNullNode(nullptr);
        if (filler == nullptr)
          return nullptr;
        if (listAppend(node->arena, list, filler) < 0) {
          release(filler);
          return nullptr;
        }
        // Linked to its parent only once the list holds it, so the failure path above releases an
        // unattached node.
        adoptChild(node, filler);
      }
      node = listAt(list, step.index);
    }
  }
  return node;
}

} // namespace fotoloom
