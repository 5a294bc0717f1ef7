// A single forward pass over UTF-16 with an explicit stack of the open
// containers. It acts only on { } [ ] : , the two quote characters and the
// backslash; everything else is collected into tokens that are classified
// when a value ends.
#include "json/scanner.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "json/arena.h"
#include "json/json_node.h"
#include "json/text_convert.h"
#include "json/token.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fotoloom {
namespace {

constexpr int kHintNone = -1;
constexpr int kHintQuoted = 4;
constexpr int kHintArrayOpened = 5;
constexpr int kHintObjectOpened = 6;

// Units the scanner acts on outside a quoted run.
constexpr std::array<bool, 128> makeStructural() {
  std::array<bool, 128> table{};
  for (char c : {'{', '}', '[', ']', ':', ',', '"', '\'', '\\'})
    table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 128> kStructural = makeStructural();

bool isStructural(char16_t unit) { return unit < 128 && kStructural[unit]; }

bool isEscapable(char16_t unit) {
  return unit == u'"' || unit == u'\'' || unit == u'\\';
}

// The first index from `i` whose unit is `quote` or a backslash, or `n`.
std::size_t findRunEnd(const char16_t *s, std::size_t i, std::size_t n,
                       char16_t quote) {
#if defined(__SSE2__)
  const __m128i quotes = _mm_set1_epi16(static_cast<short>(quote));
  const __m128i backslashes = _mm_set1_epi16('\\');
  for (; i + 8 <= n; i += 8) {
    const __m128i units =
        _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
    const __m128i hits = _mm_or_si128(_mm_cmpeq_epi16(units, quotes),
                                      _mm_cmpeq_epi16(units, backslashes));
    if (const int mask = _mm_movemask_epi8(hits); mask != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(mask)) / 2;
  }
#endif
  while (i < n && s[i] != quote && s[i] != u'\\')
    ++i;
  return i;
}

// Scratch storage for a name that must be unescaped before it is stored.
class NameBuffer {
public:
  std::u16string_view unescaped(std::u16string_view name, bool decodeUnicode) {
    if (name.find(u'\\') == std::u16string_view::npos)
      return name;
    buffer_.assign(name);
    const std::size_t length =
        unescapeText(buffer_.data(), buffer_.size(), decodeUnicode);
    return untilNul(std::u16string_view(buffer_.data(), length));
  }

private:
  std::u16string buffer_;
};

template <bool kBareKeys> class Scanner {
public:
  Scanner(JsonNode *root, std::u16string_view text, bool decodeUnicode,
          Arena *arena)
      : root_(root), s_(text.data()), n_(text.size()),
        decodeUnicode_(decodeUnicode), arena_(arena) {
    stack_.reserve(16);
  }

  int run() {
    std::size_t i = 0;
    while (i < n_) {
      if (quote_ != 0) {
        i = findRunEnd(s_, i, n_, quote_);
        if (i >= n_)
          break;
        if (s_[i] == u'\\') {
          runHasBackslash_ = true;
          i += i + 1 < n_ && isEscapable(s_[i + 1]) ? 2 : 1;
          continue;
        }
        closeRun(i);
        ++i;
        continue;
      }
      const char16_t unit = s_[i];
      if (!isStructural(unit)) {
        ++i;
        while (i < n_ && !isStructural(s_[i]))
          ++i;
        continue;
      }
      int code = kScanOk;
      switch (unit) {
      case u'{':
      case u'[':
        code = open(i, unit == u'{');
        break;
      case u'"':
      case u'\'':
        code = openRun(i, unit);
        break;
      case u':':
        code = colon(i);
        break;
      case u',':
        code = comma(i);
        break;
      case u']':
        code = closeArray(i);
        break;
      case u'}':
        code = closeObject(i);
        break;
      case u'\\':
        i += i + 1 < n_ && isEscapable(s_[i + 1]) ? 2 : 1;
        continue;
      }
      if (code != kScanOk)
        return code;
      ++i;
    }
    return stack_.empty() ? kScanOk : kScanUnbalanced;
  }

private:
  JsonNode *innermost() const { return stack_.back(); }
  bool innermostIsArray() const { return innermost()->kind == JsonKind::Array; }
  bool atNamePosition() const {
    return !stack_.empty() && !innermostIsArray() && !afterColon_;
  }
  void pop() {
    if (!stack_.empty())
      stack_.pop_back();
  }

  // The `length` units from `start`, never past the end of the text.
  std::u16string_view slice(std::int64_t start, std::int64_t length) const {
    if (start < 0 || length <= 0 || static_cast<std::size_t>(start) >= n_)
      return {};
    const std::size_t from = static_cast<std::size_t>(start);
    return std::u16string_view(
        s_ + from, std::min(static_cast<std::size_t>(length), n_ - from));
  }

  std::u16string_view memberName() {
    std::u16string_view name = slice(keyStart_, keyLength_);
    if constexpr (kBareKeys)
      name = trimToken(name);
    return names_.unescaped(name, decodeUnicode_);
  }

  int open(std::size_t i, bool object) {
    if (!kBareKeys && !object)
      valueStart_ = static_cast<std::int64_t>(i) + 1;
    afterColon_ = false;
    if (stack_.empty()) {
      if (!(object ? makeObject(root_) : makeArray(root_)))
        return kScanNoMemory;
      stack_.push_back(root_);
      hint_ = kHintNone;
    } else {
      JsonNode *node = nullptr;
      if (innermostIsArray()) {
        node = object ? newObjectNode(arena_) : newArrayNode(arena_);
        if (node == nullptr)
          return kScanNoMemory;
        if (listAppend(*innermost()->value.list, node) < 0) {
          release(node);
          return kScanAttachFailed;
        }
        node->parent = innermost();
      } else {
        bool named = keyStart_ != -1;
        if constexpr (kBareKeys) {
          if (object)
            named = named && (keyLength_ != 0 || keyQuoted_);
        }
        if (!named)
          return kScanNoName;
        node = object ? newObjectNode(arena_) : newArrayNode(arena_);
        if (node == nullptr)
          return kScanNoMemory;
        if (!putMember(innermost(), memberName(), node)) {
          release(node);
          return kScanAttachFailed;
        }
        if (!kBareKeys && object)
          keyLength_ = 0;
      }
      stack_.push_back(node);
      hint_ = object ? kHintObjectOpened : kHintArrayOpened;
      if (!kBareKeys && object) {
        keyStart_ = -1;
        valueStart_ = -1;
      }
    }
    if constexpr (kBareKeys) {
      if (object) {
        keyStart_ = static_cast<std::int64_t>(i) + 1;
        valueStart_ = -1;
      } else {
        valueStart_ = static_cast<std::int64_t>(i) + 1;
        keyStart_ = -1;
      }
      keyLength_ = 0;
      keyQuoted_ = false;
      valueLength_ = 0;
    }
    return kScanOk;
  }

  int openRun(std::size_t i, char16_t quote) {
    if (stack_.empty())
      return kScanUnbalanced;
    quote_ = quote;
    runHasBackslash_ = false;
    if (atNamePosition()) {
      runIsName_ = true;
      keyStart_ = static_cast<std::int64_t>(i) + 1;
      if constexpr (kBareKeys) {
        keyLength_ = 0;
        keyQuoted_ = false;
        valueStart_ = -1;
        valueLength_ = 0;
      }
    } else {
      runIsName_ = false;
      hint_ = kHintQuoted;
      valueStart_ = static_cast<std::int64_t>(i) + 1;
    }
    return kScanOk;
  }

  void closeRun(std::size_t i) {
    quote_ = 0;
    if (runIsName_) {
      keyLength_ = static_cast<std::int64_t>(i) - keyStart_;
      keyQuoted_ = true;
    } else {
      hint_ = kHintQuoted;
      valueLength_ = static_cast<std::int64_t>(i) - valueStart_;
      lastRunStart_ = valueStart_;
      lastRunLength_ = valueLength_;
      lastRunHasBackslash_ = runHasBackslash_;
    }
  }

  int colon(std::size_t i) {
    if (kBareKeys && keyStart_ == -1)
      return kScanNoName;
    if (stack_.empty())
      return kScanUnbalanced;
    if (innermostIsArray())
      return kScanColonInArray;
    afterColon_ = true;
    valueStart_ = static_cast<std::int64_t>(i) + 1;
    if (kBareKeys && keyLength_ == 0 && !keyQuoted_)
      keyLength_ = static_cast<std::int64_t>(i) - keyStart_;
    return kScanOk;
  }

  int comma(std::size_t i) {
    if (stack_.empty())
      return kScanUnbalanced;
    const std::int64_t next = static_cast<std::int64_t>(i) + 1;
    if (valueStart_ == -1) {
      valueStart_ = next;
      if constexpr (kBareKeys) {
        keyStart_ = innermostIsArray() ? -1 : next;
        keyLength_ = 0;
        keyQuoted_ = false;
      }
      return kScanOk;
    }
    if (hint_ != kHintQuoted)
      hint_ = kHintNone;
    if (int code = finishValue(i, innermostIsArray()); code != kScanOk)
      return code;
    hint_ = kHintNone;
    afterColon_ = false;
    valueStart_ = next;
    if constexpr (kBareKeys) {
      keyStart_ = next;
      keyLength_ = 0;
      keyQuoted_ = false;
    }
    return kScanOk;
  }

  int closeArray(std::size_t i) {
    if (valueStart_ == -1) {
      pop();
      return kScanOk;
    }
    if (hint_ != kHintQuoted) {
      const std::size_t from = static_cast<std::size_t>(valueStart_);
      const bool blank = std::all_of(s_ + std::min(from, i), s_ + i,
                                     [](char16_t u) { return u <= 32; });
      if (blank && s_[from - 1] != u'[')
        return kScanEmptySlot;
      hint_ = kHintNone;
    }
    if (int code = finishValue(i, true); code != kScanOk)
      return code;
    hint_ = kHintNone;
    afterColon_ = false;
    keyStart_ = -1;
    valueStart_ = -1;
    if constexpr (kBareKeys) {
      keyLength_ = 0;
      keyQuoted_ = false;
      valueLength_ = 0;
    }
    pop();
    return kScanOk;
  }

  int closeObject(std::size_t i) {
    if (valueStart_ == -1) {
      pop();
      return kScanOk;
    }
    if (hint_ != kHintQuoted)
      hint_ = kHintNone;
    if (int code = finishValue(i, false); code != kScanOk)
      return code;
    hint_ = kHintNone;
    afterColon_ = false;
    keyStart_ = -1;
    valueStart_ = -1;
    pop();
    return kScanOk;
  }

  // Turns the current token into a node of the innermost container.
  int finishValue(std::size_t i, bool asElement) {
    if (hint_ != kHintQuoted)
      valueLength_ = static_cast<std::int64_t>(i) - valueStart_;
    std::u16string_view token = slice(valueStart_, valueLength_);
    if (asElement) {
      if (hint_ == kHintNone) {
        token = trimToken(token);
        if (token.empty())
          return kScanOk;
      }
      if (stack_.empty())
        return kScanUnbalanced;
      JsonNode *node = makeValue(token);
      if (node == nullptr)
        return kScanNoMemory;
      JsonNode *array = innermost();
      if (!makeArray(array) || listAppend(*array->value.list, node) < 0) {
        release(node);
        return kScanAttachFailed;
      }
      node->parent = array;
      return kScanOk;
    }
    if (keyStart_ == -1)
      return kScanNoName;
    std::u16string_view name = slice(keyStart_, keyLength_);
    name = names_.unescaped(trimToken(name), decodeUnicode_);
    if (hint_ == kHintNone)
      token = trimToken(token);
    if (stack_.empty())
      return kScanUnbalanced;
    JsonNode *node = makeValue(token);
    if (node == nullptr)
      return kScanNoMemory;
    if (!putMember(innermost(), name, node)) {
      release(node);
      return kScanAttachFailed;
    }
    return kScanOk;
  }

  JsonNode *makeValue(std::u16string_view token) {
    if (hint_ == kHintQuoted)
      return makeString(token);
    switch (classifyToken(token)) {
    case JsonKind::Null:
      return newNullNode(arena_);
    case JsonKind::Bool:
      return newBoolNode(arena_, token == u"true");
    case JsonKind::Real:
      return newRealNode(arena_, toReal(token), token);
    case JsonKind::Integer:
      return newIntegerNode(arena_, toInteger(token), token);
    default:
      return newRawNode(arena_, token);
    }
  }

  JsonNode *makeString(std::u16string_view token) {
    const bool exactRun =
        token.data() == s_ + lastRunStart_ &&
        static_cast<std::int64_t>(token.size()) == lastRunLength_;
    const bool mayHaveEscapes =
        exactRun ? lastRunHasBackslash_
                 : token.find(u'\\') != std::u16string_view::npos;
    JsonNode *node = newStringNode(arena_, token);
    if (node != nullptr && mayHaveEscapes) {
      std::size_t length =
          unescapeText(node->text, node->textLength, decodeUnicode_);
      // A decoded \u0000 ends the text, as every text of the store ends at
      // its first NUL.
      length = untilNul(std::u16string_view(node->text, length)).size();
      node->text[length] = 0;
      node->textLength = static_cast<std::uint32_t>(length);
    }
    return node;
  }

  JsonNode *const root_;
  const char16_t *const s_;
  const std::size_t n_;
  const bool decodeUnicode_;
  Arena *const arena_;

  std::vector<JsonNode *> stack_;
  NameBuffer names_;
  char16_t quote_ = 0;
  bool afterColon_ = false;
  std::int64_t keyStart_ = -1;
  std::int64_t keyLength_ = 0;
  // The name was quoted (so an empty one is still a name).
  bool keyQuoted_ = false;
  std::int64_t valueStart_ = -1;
  std::int64_t valueLength_ = 0;
  int hint_ = kHintNone;
  // The quoted run in progress, and the last value run closed.
  bool runIsName_ = false;
  bool runHasBackslash_ = false;
  std::int64_t lastRunStart_ = -1;
  std::int64_t lastRunLength_ = -1;
  bool lastRunHasBackslash_ = false;
};

} // namespace

int scanInto(JsonNode *root, std::u16string_view text, bool decodeUnicode,
             ScanVariant variant) {
  if (root == nullptr)
    return kScanNoInput;
  text = untilNul(text);
  if (text.empty())
    return kScanOk;
  // About the storage the nodes of a typical document take per unit.
  Arena *arena = Arena::open(text.size() * 4);
  if (arena == nullptr)
    return kScanNoMemory;
  emptyNode(root);
  int code;
  if (variant == ScanVariant::bareKeys)
    code = Scanner<true>(root, text, decodeUnicode, arena).run();
  else
    code = Scanner<false>(root, text, decodeUnicode, arena).run();
  if (code != kScanOk)
    emptyNode(root);
  arena->seal();
  return code;
}

} // namespace fotoloom
