// A single forward pass over UTF-16 with an explicit stack of the open
// containers. It acts only on { } [ ] : , the two quote characters and the
// backslash; everything else is collected into tokens that are classified
// when a value ends.
#include "json/scanner.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "json/arena.h"
#include "json/json_node.h"
#include "json/key_interner.h"
#include "json/text_convert.h"
#include "json/token.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace fotoloom {
namespace {

constexpr int kHintNone = -1;
constexpr int kHintQuoted = 4;
constexpr int kHintArrayOpened = 5;
constexpr int kHintObjectOpened = 6;

// Units the scanner acts on outside a quoted run; NUL ends the text.
constexpr std::array<bool, 128> makeStructural() {
  std::array<bool, 128> table{};
  for (char c : {'{', '}', '[', ']', ':', ',', '"', '\'', '\\', '\0'})
    table[static_cast<unsigned char>(c)] = true;
  return table;
}
constexpr std::array<bool, 128> kStructural = makeStructural();

bool isStructural(char16_t unit) { return unit < 128 && kStructural[unit]; }

bool isEscapable(char16_t unit) {
  return unit == u'"' || unit == u'\'' || unit == u'\\';
}

// The positions of the units the scanner acts on ({ } [ ] : , both quotes,
// the backslash and NUL), found 64 units at a time as a mask of one bit per
// unit. Everything between them is token text that the scanner never looks
// at unit by unit.
using BlockMask = std::uint64_t (*)(const char16_t *s);
constexpr std::size_t kBlockUnits = 64;

// The mask of the units from `s` up to `count` (at most kBlockUnits).
std::uint64_t partialBlockMask(const char16_t *s, std::size_t count) {
  std::uint64_t mask = 0;
  for (std::size_t k = 0; k < count; ++k)
    if (isStructural(s[k]))
      mask |= std::uint64_t{1} << k;
  return mask;
}

#if defined(__x86_64__) || defined(__i386__)

// Units are narrowed to bytes (anything above 255 becomes 255, which is not
// structural); a byte is structural when the
// nibble tables share a bit: the low-nibble table holds, for each low nibble,
// the bits of the high nibbles that complete a structural byte.
//   0x00: lo 0 hi 0   0x22 ": lo 2 hi 2   0x27 ': lo 7 hi 2   0x2C ,: lo C hi 2
//   0x3A :: lo A hi 3   0x5B [ 0x5C \ 0x5D ]: lo B-D hi 5   0x7B { 0x7D }: hi 7
__attribute__((target("avx2"))) std::uint64_t blockMaskAvx2(const char16_t *s) {
  // Bits: hi 0 -> 1, hi 2 -> 2, hi 3 -> 4, hi 5 -> 8, hi 7 -> 16.
  const __m256i lowTable = _mm256_setr_epi8(
      1, 0, 2, 0, 0, 0, 0, 2, 0, 0, 4, 8 | 16, 2 | 8, 8 | 16, 0, 0, //
      1, 0, 2, 0, 0, 0, 0, 2, 0, 0, 4, 8 | 16, 2 | 8, 8 | 16, 0, 0);
  const __m256i highTable =
      _mm256_setr_epi8(1, 0, 2, 4, 0, 8, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0, //
                       1, 0, 2, 4, 0, 8, 0, 16, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  std::uint64_t mask = 0;
  for (int half = 0; half < 2; ++half) {
    const auto *units = reinterpret_cast<const __m256i *>(s + 32 * half);
    // The pack saturates as signed, so clamp first: units from 0x8000 on
    // would otherwise become 0.
    const __m256i clamp = _mm256_set1_epi16(0xFF);
    const __m256i bytes = _mm256_permute4x64_epi64(
        _mm256_packus_epi16(
            _mm256_min_epu16(_mm256_loadu_si256(units), clamp),
            _mm256_min_epu16(_mm256_loadu_si256(units + 1), clamp)),
        0xD8);
    const __m256i low = _mm256_and_si256(bytes, nibble);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), nibble);
    const __m256i classes =
        _mm256_and_si256(_mm256_shuffle_epi8(lowTable, low),
                         _mm256_shuffle_epi8(highTable, high));
    const __m256i plain = _mm256_cmpeq_epi8(classes, _mm256_setzero_si256());
    mask |= static_cast<std::uint64_t>(
                ~static_cast<std::uint32_t>(_mm256_movemask_epi8(plain)))
            << (32 * half);
  }
  return mask;
}

std::uint64_t blockMaskSse2(const char16_t *s) {
  std::uint64_t mask = 0;
  for (int part = 0; part < 4; ++part) {
    __m128i hits[2];
    for (int k = 0; k < 2; ++k) {
      const __m128i v = _mm_loadu_si128(
          reinterpret_cast<const __m128i *>(s + 16 * part + 8 * k));
      __m128i h = _mm_or_si128(_mm_cmpeq_epi16(v, _mm_setzero_si128()),
                               _mm_cmpeq_epi16(v, _mm_set1_epi16('"')));
      h = _mm_or_si128(h, _mm_cmpeq_epi16(v, _mm_set1_epi16('\'')));
      h = _mm_or_si128(h, _mm_cmpeq_epi16(v, _mm_set1_epi16(',')));
      h = _mm_or_si128(h, _mm_cmpeq_epi16(v, _mm_set1_epi16(':')));
      h = _mm_or_si128(h, _mm_cmpeq_epi16(v, _mm_set1_epi16('[')));
      h = _mm_or_si128(h, _mm_cmpeq_epi16(v, _mm_set1_epi16('\\')));
      h = _mm_or_si128(h, _mm_cmpeq_epi16(v, _mm_set1_epi16(']')));
      h = _mm_or_si128(h, _mm_cmpeq_epi16(v, _mm_set1_epi16('{')));
      hits[k] = _mm_or_si128(h, _mm_cmpeq_epi16(v, _mm_set1_epi16('}')));
    }
    mask |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(
                _mm_movemask_epi8(_mm_packs_epi16(hits[0], hits[1]))))
            << (16 * part);
  }
  return mask;
}

BlockMask chooseBlockMask() {
  return __builtin_cpu_supports("avx2") ? blockMaskAvx2 : blockMaskSse2;
}

#else

std::uint64_t blockMaskScalar(const char16_t *s) {
  return partialBlockMask(s, kBlockUnits);
}

BlockMask chooseBlockMask() { return blockMaskScalar; }

#endif

// Walks the positions of structural units in increasing order.
class StructuralCursor {
public:
  StructuralCursor(const char16_t *s, std::size_t n) : s_(s), n_(n) {
    static const BlockMask chosen = chooseBlockMask();
    blockMask_ = chosen;
  }

  // The first structural position at or after `i`, or n.
  std::size_t next(std::size_t i) {
    if (i >= n_)
      return n_;
    std::size_t block = i - i % kBlockUnits;
    if (block != blockStart_)
      load(block);
    std::uint64_t mask = mask_ & (~std::uint64_t{0} << (i - block));
    while (mask == 0) {
      block += kBlockUnits;
      if (block >= n_)
        return n_;
      load(block);
      mask = mask_;
    }
    return block + static_cast<std::size_t>(__builtin_ctzll(mask));
  }

private:
  void load(std::size_t block) {
    blockStart_ = block;
    if (block + kBlockUnits <= n_) {
      mask_ = blockMask_(s_ + block);
      return;
    }
    // The last, partial block: units past the end are not structural.
    mask_ = partialBlockMask(s_ + block, n_ - block);
  }

  const char16_t *const s_;
  const std::size_t n_;
  BlockMask blockMask_;
  std::size_t blockStart_ = ~std::size_t{0};
  std::uint64_t mask_ = 0;
};

// Scratch storage for a name or string that must be unescaped before it is
// stored.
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

// The open containers of a scan and the children they have so far. The
// root takes its children as they come; every other container collects
// them here and gets them all at once, in slots of exactly their number,
// when it closes (so a scanned container never carries growth slack).
// Member names are interned, so a repeated name is found by its storage.
//
// Threads: owned by one scan, on its thread.
class OpenContainers {
public:
  OpenContainers(JsonNode *root, Arena *arena) : root_(root), keys_(arena) {
    frames_.reserve(16);
    pending_.reserve(256);
  }
  OpenContainers(const OpenContainers &) = delete;
  OpenContainers &operator=(const OpenContainers &) = delete;
  // Children of containers still open are released (the scan failed).
  ~OpenContainers() {
    while (!pending_.empty()) {
      discard(pending_.back());
      pending_.pop_back();
    }
  }

  bool empty() const { return frames_.empty(); }
  JsonNode *innermost() const { return frames_.back().node; }

  void push(JsonNode *node) {
    frames_.push_back({node, pending_.size(), ++lastId_, {}});
  }

  // Closes the innermost container, if any: it takes its children.
  int pop() {
    if (frames_.empty())
      return kScanOk;
    Frame &frame = frames_.back();
    if (frame.node != root_) {
      JsonNode *const *children = pending_.data() + frame.start;
      const auto count =
          static_cast<std::int32_t>(pending_.size() - frame.start);
      const bool adopted =
          frame.node->kind == JsonKind::Array
              ? listAdoptItems(frame.node->arena, *frame.node->value.list,
                               children, count)
              : tableAdoptMembers(*frame.node->value.table, children, count);
      if (!adopted)
        return kScanNoMemory;
      pending_.resize(frame.start);
    }
    frames_.pop_back();
    return kScanOk;
  }

  // Makes the innermost container an array or an object, dropping what it
  // held when it was the other kind.
  bool ensureKind(JsonKind kind) {
    Frame &frame = frames_.back();
    if (frame.node->kind == kind)
      return true;
    if (frame.node != root_) {
      while (pending_.size() > frame.start) {
        discard(pending_.back());
        pending_.pop_back();
      }
      frame.index.clear();
      // Stamps of the members just dropped name this container no more.
      frame.id = ++lastId_;
    }
    return kind == JsonKind::Array ? makeArray(frame.node)
                                   : makeObject(frame.node);
  }

  // Adds an element to the innermost container, an array.
  int addElement(JsonNode *child) {
    Frame &frame = frames_.back();
    if (frame.node == root_) {
      if (listAppend(root_->arena, *root_->value.list, child) < 0)
        return kScanAttachFailed;
      adoptChild(root_, child);
      return kScanOk;
    }
    child->parent = frame.node;
    pending_.push_back(child);
    return kScanOk;
  }

  // Adds a member to the innermost container, an object; a member of the
  // same name is replaced in its place.
  int addMember(std::u16string_view name, const char16_t *readableEnd,
                JsonNode *child) {
    Frame &frame = frames_.back();
    char16_t *const key = keys_.intern(name, readableEnd, guessFor(frame));
    if (key == nullptr)
      return kScanNoMemory;
    setSharedKey(child, key);
    if (frame.node == root_)
      return putKeyedMember(root_, child) ? kScanOk : kScanAttachFailed;
    child->parent = frame.node;
    const std::size_t count = pending_.size() - frame.start;
    // The name's stamp settles it at once unless a container opened since
    // this one took the name last: then the members are searched.
    KeyInterner::Stamp &stamp = KeyInterner::stampOf(key);
    std::size_t at = count;
    if (stamp.container == frame.id)
      at = static_cast<std::size_t>(stamp.offset);
    else if (stamp.container > frame.id)
      at = find(frame, key);
    if (at < count) {
      JsonNode *&slot = pending_[frame.start + at];
      discard(std::exchange(slot, child));
      stamp = {frame.id, at};
      return kScanOk;
    }
    stamp = {frame.id, count};
    pending_.push_back(child);
    if (count + 1 > kIndexFrom)
      addToIndex(frame, count);
    return kScanOk;
  }

private:
  struct Frame {
    JsonNode *node;
    // Where its children begin in pending_.
    std::size_t start;
    // Unique within the scan, and larger for containers opened later.
    std::uint64_t id;
    // Objects with many members: open addressing over the offsets of the
    // members (plus one; 0 is free), by their name's storage.
    std::vector<std::uint32_t> index;
  };

  // The slot of the name guess for the next member of the frame: by depth
  // and place.
  char16_t *&guessFor(const Frame &frame) {
    const std::size_t depth = frames_.size() - 1;
    if (guesses_.size() <= depth)
      guesses_.resize(depth + 1);
    std::vector<char16_t *> &names = guesses_[depth];
    const std::size_t place = frame.node == root_
                                  ? static_cast<std::size_t>(childCount(root_))
                                  : pending_.size() - frame.start;
    if (names.size() <= place)
      names.resize(place + 1, nullptr);
    return names[place];
  }

  // Up to this many members a repeated name is found by a scan.
  static constexpr std::size_t kIndexFrom = 16;

  static std::size_t slotOf(const char16_t *key, std::size_t mask) {
    const auto bits = reinterpret_cast<std::uintptr_t>(key);
    return static_cast<std::size_t>((bits >> 1) * 0x9E3779B97F4A7C15ull >> 40) &
           mask;
  }

  // The offset of the member named by `key` in the frame, or its count.
  std::size_t find(const Frame &frame, const char16_t *key) const {
    const std::size_t count = pending_.size() - frame.start;
    JsonNode *const *members = pending_.data() + frame.start;
    if (frame.index.empty()) {
      for (std::size_t k = 0; k < count; ++k)
        if (members[k]->key == key)
          return k;
      return count;
    }
    const std::size_t mask = frame.index.size() - 1;
    for (std::size_t slot = slotOf(key, mask); frame.index[slot] != 0;
         slot = (slot + 1) & mask)
      if (members[frame.index[slot] - 1]->key == key)
        return frame.index[slot] - 1;
    return count;
  }

  void addToIndex(Frame &frame, std::size_t offset) {
    const std::size_t count = offset + 1;
    if (frame.index.size() < count * 2) {
      frame.index.assign(std::bit_ceil(std::max<std::size_t>(64, count * 4)),
                         0);
      for (std::size_t k = 0; k < offset; ++k)
        place(frame, k);
    }
    place(frame, offset);
  }

  void place(Frame &frame, std::size_t offset) {
    const std::size_t mask = frame.index.size() - 1;
    std::size_t slot = slotOf(pending_[frame.start + offset]->key, mask);
    while (frame.index[slot] != 0)
      slot = (slot + 1) & mask;
    frame.index[slot] = static_cast<std::uint32_t>(offset + 1);
  }

  // Releases a child that no container lists.
  static void discard(JsonNode *child) {
    child->parent = nullptr;
    child->key = nullptr;
    release(child);
  }

  JsonNode *const root_;
  KeyInterner keys_;
  std::vector<Frame> frames_;
  std::vector<JsonNode *> pending_;
  std::uint64_t lastId_ = 0;
  // Per depth, per place: the name the last object there had.
  std::vector<std::vector<char16_t *>> guesses_;
};

template <bool kBareKeys> class Scanner {
public:
  Scanner(JsonNode *root, std::u16string_view text, bool decodeUnicode,
          Arena *arena)
      : root_(root), s_(text.data()), n_(text.size()),
        decodeUnicode_(decodeUnicode), arena_(arena), stack_(root, arena) {}

  int run() {
    StructuralCursor cursor(s_, n_);
    std::size_t i = 0;
    while (true) {
      i = cursor.next(i);
      if (i >= n_)
        break;
      const char16_t unit = s_[i];
      int code = kScanOk;
      switch (unit) {
      case 0:
        return stack_.empty() ? kScanOk : kScanUnbalanced;
      case u'{':
      case u'[':
        code = open(i, unit == u'{');
        break;
      case u'"':
      case u'\'':
        code = openRun(i, unit);
        if (code != kScanOk)
          return code;
        if (!skipRun(cursor, i))
          return kScanUnbalanced;
        // A name is nearly always followed by its colon: taking it here
        // keeps the dispatch above predictable.
        if (runIsName_) {
          const std::size_t next = cursor.next(i + 1);
          if (next < n_ && s_[next] == u':') {
            i = next;
            code = colon(i);
          }
        }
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
  JsonNode *innermost() const { return stack_.innermost(); }
  bool innermostIsArray() const { return innermost()->kind == JsonKind::Array; }
  bool atNamePosition() const {
    return !stack_.empty() && !innermostIsArray() && !afterColon_;
  }

  // The `length` units from `start`, never past `end` (the unit that
  // finishes the token): a quoted length may be stale when a colon moved
  // the start after the quote closed.
  std::u16string_view slice(std::int64_t start, std::int64_t length,
                            std::size_t end) const {
    if (start < 0 || length <= 0 || static_cast<std::size_t>(start) >= end)
      return {};
    const std::size_t from = static_cast<std::size_t>(start);
    return std::u16string_view(
        s_ + from, std::min(static_cast<std::size_t>(length), end - from));
  }

  // The current name is exactly the last quoted name run, so its backslash
  // flag applies; a bare name must be searched.
  bool nameMayHaveEscapes() const {
    return !(kBareKeys ? keyQuoted_ : true) || keyHasBackslash_;
  }

  // Where a name may be read up to: the end of the text for a name that
  // stands in it, none for an unescaped one (see KeyInterner).
  const char16_t *readableEnd(std::u16string_view name) const {
    return name.data() >= s_ && name.data() < s_ + n_ ? s_ + n_ : nullptr;
  }

  std::u16string_view memberName(std::size_t i) {
    std::u16string_view name = slice(keyStart_, keyLength_, i);
    if constexpr (kBareKeys)
      name = trimToken(name);
    return nameMayHaveEscapes() ? names_.unescaped(name, decodeUnicode_) : name;
  }

  int open(std::size_t i, bool object) {
    if (!kBareKeys && !object)
      valueStart_ = static_cast<std::int64_t>(i) + 1;
    afterColon_ = false;
    if (stack_.empty()) {
      if (!(object ? makeObject(root_) : makeArray(root_)))
        return kScanNoMemory;
      stack_.push(root_);
      hint_ = kHintNone;
    } else {
      JsonNode *node = nullptr;
      if (innermostIsArray()) {
        node = object ? newObjectNode(arena_) : newArrayNode(arena_);
        if (node == nullptr)
          return kScanNoMemory;
        if (int code = stack_.addElement(node); code != kScanOk) {
          release(node);
          return code;
        }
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
        const std::u16string_view name = memberName(i);
        if (int code = stack_.addMember(name, readableEnd(name), node);
            code != kScanOk) {
          release(node);
          return code;
        }
        if (!kBareKeys && object)
          keyLength_ = 0;
      }
      stack_.push(node);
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
      keyHasBackslash_ = true;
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

  // Moves `i` to the unit that closes the quoted run opened at `i` and
  // closes it; inside the run only its quote and a backslash act. False when
  // the text ends first (the run swallows the rest).
  bool skipRun(StructuralCursor &cursor, std::size_t &i) {
    while (true) {
      i = cursor.next(i + 1);
      if (i >= n_)
        return false;
      const char16_t unit = s_[i];
      if (unit == quote_) {
        closeRun(i);
        return true;
      }
      if (unit == u'\\') {
        runHasBackslash_ = true;
        if (i + 1 < n_ && isEscapable(s_[i + 1]))
          ++i;
      } else if (unit == 0) {
        return false;
      }
    }
  }

  void closeRun(std::size_t i) {
    quote_ = 0;
    if (runIsName_) {
      keyLength_ = static_cast<std::int64_t>(i) - keyStart_;
      keyQuoted_ = true;
      keyHasBackslash_ = runHasBackslash_;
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
    if (valueStart_ == -1)
      return stack_.pop();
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
    return stack_.pop();
  }

  int closeObject(std::size_t i) {
    if (valueStart_ == -1)
      return stack_.pop();
    if (hint_ != kHintQuoted)
      hint_ = kHintNone;
    if (int code = finishValue(i, false); code != kScanOk)
      return code;
    hint_ = kHintNone;
    afterColon_ = false;
    keyStart_ = -1;
    valueStart_ = -1;
    return stack_.pop();
  }

  // Turns the current token into a node of the innermost container.
  int finishValue(std::size_t i, bool asElement) {
    arena_->noteProgress(i);
    if (hint_ != kHintQuoted)
      valueLength_ = static_cast<std::int64_t>(i) - valueStart_;
    std::u16string_view token = slice(valueStart_, valueLength_, i);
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
      int code = stack_.ensureKind(JsonKind::Array) ? stack_.addElement(node)
                                                    : kScanAttachFailed;
      if (code != kScanOk)
        release(node);
      return code;
    }
    if (keyStart_ == -1)
      return kScanNoName;
    std::u16string_view name = trimToken(slice(keyStart_, keyLength_, i));
    if (nameMayHaveEscapes())
      name = names_.unescaped(name, decodeUnicode_);
    if (hint_ == kHintNone)
      token = trimToken(token);
    if (stack_.empty())
      return kScanUnbalanced;
    JsonNode *node = makeValue(token);
    if (node == nullptr)
      return kScanNoMemory;
    int code = stack_.ensureKind(JsonKind::Object)
                   ? stack_.addMember(name, readableEnd(name), node)
                   : kScanAttachFailed;
    if (code != kScanOk)
      release(node);
    return code;
  }

  JsonNode *makeValue(std::u16string_view token) {
    if (hint_ == kHintQuoted)
      return makeString(token);
    std::int64_t integer;
    // Plain numbers hold only units that pack, and few enough of them.
    if (readPlainInteger(token, integer))
      return withValue(
          newPackedNode(arena_, JsonKind::Integer, packPlainNumber(token)),
          [&](JsonNode *node) { node->value.integer = integer; });
    if (double real; readPlainReal(token, real))
      return withValue(
          newPackedNode(arena_, JsonKind::Real, packPlainNumber(token)),
          [&](JsonNode *node) { node->value.real = real; });
    switch (classifyToken(token)) {
    case JsonKind::Null:
      return newNullNode(arena_);
    case JsonKind::Bool:
      return newBoolNode(arena_, token == u"true");
    case JsonKind::Real:
      return withValue(
          newTokenNode(arena_, JsonKind::Real, token),
          [&](JsonNode *node) { node->value.real = toReal(token); });
    case JsonKind::Integer:
      return withValue(
          newTokenNode(arena_, JsonKind::Integer, token),
          [&](JsonNode *node) { node->value.integer = toInteger(token); });
    default:
      return newTokenNode(arena_, JsonKind::Raw, token);
    }
  }

  template <typename SetValue>
  static JsonNode *withValue(JsonNode *node, SetValue setValue) {
    if (node != nullptr)
      setValue(node);
    return node;
  }

  JsonNode *makeString(std::u16string_view token) {
    const bool exactRun =
        token.data() == s_ + lastRunStart_ &&
        static_cast<std::int64_t>(token.size()) == lastRunLength_;
    const bool mayHaveEscapes =
        exactRun ? lastRunHasBackslash_
                 : token.find(u'\\') != std::u16string_view::npos;
    // A decoded \u0000 ends the text, as every text of the store ends at its
    // first NUL.
    return newTokenNode(arena_, JsonKind::String,
                        mayHaveEscapes ? texts_.unescaped(token, decodeUnicode_)
                                       : token);
  }

  JsonNode *const root_;
  const char16_t *const s_;
  const std::size_t n_;
  const bool decodeUnicode_;
  Arena *const arena_;

  OpenContainers stack_;
  NameBuffer names_;
  NameBuffer texts_;
  char16_t quote_ = 0;
  bool afterColon_ = false;
  std::int64_t keyStart_ = -1;
  std::int64_t keyLength_ = 0;
  // The name was quoted (so an empty one is still a name), and whether its
  // run held a backslash.
  bool keyQuoted_ = false;
  bool keyHasBackslash_ = true;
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

namespace scanner_testing {

std::vector<std::uint64_t> structuralMasks(const char16_t *block) {
  std::vector<std::uint64_t> masks{partialBlockMask(block, kBlockUnits)};
#if defined(__x86_64__) || defined(__i386__)
  masks.push_back(blockMaskSse2(block));
  if (__builtin_cpu_supports("avx2"))
    masks.push_back(blockMaskAvx2(block));
#endif
  return masks;
}

} // namespace scanner_testing

int scanInto(JsonNode *root, std::u16string_view text, bool decodeUnicode,
             ScanVariant variant) {
  if (root == nullptr)
    return kScanNoInput;
  if (text.empty() || text[0] == 0)
    return kScanOk;
  // About the storage the nodes of a typical document take per unit.
  Arena *arena = Arena::open(text.size() * 4, text.size());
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
  // Every node the scan made that is still alive hangs below the root, which
  // takes the arena's claim.
  if (arena->seal())
    setScanArena(root, arena);
  return code;
}

} // namespace fotoloom
