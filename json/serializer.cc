#include "json/serializer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <type_traits>
#include <vector>

#include "platform/number_format.h"
#include "json/json_node.h"
#include "json/real_text.h"
#include "json/short_copy.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fotoloom {
namespace {

// The unit written after a backslash, or 0 for a unit written as it is.
constexpr std::array<char16_t, 128> makeEscapeTable() {
  std::array<char16_t, 128> table{};
  table[u'\\'] = u'\\';
  table[u'/'] = u'/';
  table[u'"'] = u'"';
  table[8] = u'b';
  table[9] = u't';
  table[10] = u'n';
  table[13] = u'r';
  table[12] = u'f';
  return table;
}
constexpr std::array<char16_t, 128> kEscapeTable = makeEscapeTable();

char16_t escapeOf(char16_t unit) {
  return unit < kEscapeTable.size() ? kEscapeTable[unit] : 0;
}

constexpr std::size_t kBlock = 8;

// One bit per unit among the eight at `units` that needs an escape.
unsigned escapeMask(const char16_t *units) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
  __m128i hits = _mm_cmpeq_epi16(v, _mm_set1_epi16('"'));
  hits = _mm_or_si128(hits, _mm_cmpeq_epi16(v, _mm_set1_epi16('\\')));
  hits = _mm_or_si128(hits, _mm_cmpeq_epi16(v, _mm_set1_epi16('/')));
  // BS, TAB, LF and the unit 11 after them, which is then taken out: the
  // units 8..13 are those whose saturated distance from 8 is at most 5.
  const __m128i controls = _mm_cmpeq_epi16(
      _mm_subs_epu16(_mm_subs_epu16(v, _mm_set1_epi16(8)), _mm_set1_epi16(5)),
      _mm_setzero_si128());
  const __m128i inRange =
      _mm_and_si128(controls, _mm_cmpgt_epi16(v, _mm_set1_epi16(7)));
  hits = _mm_or_si128(
      hits, _mm_andnot_si128(_mm_cmpeq_epi16(v, _mm_set1_epi16(11)), inRange));
  // Two mask bits per unit: keep the even ones and squeeze them together.
  unsigned wide = static_cast<unsigned>(
      _mm_movemask_epi8(_mm_packs_epi16(hits, _mm_setzero_si128())));
  return wide & 0xFF;
#else
  unsigned mask = 0;
  for (std::size_t k = 0; k < kBlock; ++k)
    if (escapeOf(units[k]) != 0)
      mask |= 1u << k;
  return mask;
#endif
}

// Set bits per byte value: std::popcount may be a library call where the
// instruction is not assumed.
constexpr std::array<std::uint8_t, 256> makeBitCounts() {
  std::array<std::uint8_t, 256> counts{};
  for (unsigned v = 0; v < 256; ++v)
    counts[v] = static_cast<std::uint8_t>(std::popcount(v));
  return counts;
}
constexpr std::array<std::uint8_t, 256> kBitCounts = makeBitCounts();

constexpr std::size_t kNarrowBlock = 16;

#if defined(__SSE2__)
// One bit per byte of `v` that needs an escape.
unsigned narrowEscapeMaskOf(__m128i v) {
  __m128i hits = _mm_cmpeq_epi8(v, _mm_set1_epi8('"'));
  hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8('\\')));
  hits = _mm_or_si128(hits, _mm_cmpeq_epi8(v, _mm_set1_epi8('/')));
  // 8..13 without 11, as in escapeMask.
  const __m128i inRange = _mm_cmpeq_epi8(
      _mm_subs_epu8(_mm_subs_epu8(v, _mm_set1_epi8(8)), _mm_set1_epi8(5)),
      _mm_setzero_si128());
  const __m128i controls = _mm_and_si128(
      inRange, _mm_cmpeq_epi8(_mm_max_epu8(v, _mm_set1_epi8(8)), v));
  hits = _mm_or_si128(
      hits, _mm_andnot_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(11)), controls));
  return static_cast<unsigned>(_mm_movemask_epi8(hits));
}
#endif

// One bit per byte among the sixteen at `bytes` that needs an escape.
unsigned narrowEscapeMask(const unsigned char *bytes) {
#if defined(__SSE2__)
  return narrowEscapeMaskOf(
      _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes)));
#else
  unsigned mask = 0;
  for (std::size_t k = 0; k < kNarrowBlock; ++k)
    if (escapeOf(bytes[k]) != 0)
      mask |= 1u << k;
  return mask;
#endif
}

std::size_t escapeCount(NodeText text) {
  std::size_t count = 0;
  std::size_t i = 0;
  if (text.narrow) {
    for (; i + kNarrowBlock <= text.length; i += kNarrowBlock) {
      const unsigned mask = narrowEscapeMask(text.bytes() + i);
      count += kBitCounts[mask & 0xFF] + kBitCounts[mask >> 8];
    }
  } else {
    for (; i + kBlock <= text.length; i += kBlock)
      count += kBitCounts[escapeMask(text.units() + i)];
  }
  for (; i < text.length; ++i)
    count += escapeOf(text[i]) != 0;
  return count;
}

// "00" .. "99" as units.
constexpr std::array<std::array<char16_t, 2>, 100> makeDigitPairs() {
  std::array<std::array<char16_t, 2>, 100> pairs{};
  for (unsigned v = 0; v < 100; ++v)
    pairs[v] = {static_cast<char16_t>(u'0' + v / 10),
                static_cast<char16_t>(u'0' + v % 10)};
  return pairs;
}
constexpr std::array<std::array<char16_t, 2>, 100> kDigitPairs =
    makeDigitPairs();

// The number of decimal digits of `v`.
std::size_t decimalDigits(std::uint64_t v) {
  std::size_t digits = 1;
  for (std::uint64_t bound = 10; digits < 20 && v >= bound; bound *= 10)
    ++digits;
  return digits;
}

// The first pass: counts the units that the text will have, and keeps the
// digits of every real (the costly part) for the second pass, each after a
// byte with its length.
class Measure {
public:
  explicit Measure(std::vector<char> &reals) : reals_(reals) {}

  std::size_t size() const { return size_; }

  void unit(char16_t) { ++size_; }
  void literal(std::u16string_view text) { size_ += text.size(); }
  void plainName(std::u16string_view name) { size_ += name.size() + 2; }
  void literal(NodeText text) { size_ += text.length; }
  void repeat(char16_t, std::size_t count) { size_ += count; }
  void integer(std::int64_t value) {
    const std::uint64_t magnitude = value < 0
                                        ? 0 - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    size_ += (value < 0 ? 1 : 0) + decimalDigits(magnitude);
  }
  void real(double value) {
    char digits[platform::kRealTextCapacity];
    const int length = writeReal(value, digits);
    reals_.push_back(static_cast<char>(length));
    reals_.insert(reals_.end(), digits, digits + length);
    size_ += static_cast<std::size_t>(length);
  }
  void text(NodeText text, bool escape) {
    size_ += text.length + (escape ? escapeCount(text) : 0);
  }

private:
  std::vector<char> &reals_;
  std::size_t size_ = 0;
};

// The second pass: writes the units into storage that the first pass sized.
class Emit {
public:
  Emit(unsigned char *out, const char *reals) : out_(out), reals_(reals) {}

  unsigned char *position() const { return out_; }
  void moveTo(unsigned char *out) { out_ = out; }

  void unit(char16_t unit) {
    std::memcpy(out_, &unit, sizeof unit);
    out_ += sizeof unit;
  }
  void literal(std::u16string_view text) {
    copyUnits(text.data(), text.size());
  }
  // A literal of the writer's own, of a size known here.
  template <std::size_t N> void literal(const char16_t (&text)[N]) {
    std::memcpy(out_, text, (N - 1) * sizeof(char16_t));
    out_ += (N - 1) * sizeof(char16_t);
  }
  // A name that needs no escape, in its quotes.
  void plainName(std::u16string_view name) {
    unit(u'"');
    copyUnits(name.data(), name.size());
    unit(u'"');
  }
  void literal(NodeText text) {
    if (!text.narrow) {
      literal(std::u16string_view(text.units(), text.length));
      return;
    }
    for (std::size_t i = 0; i < text.length; ++i)
      unit(text.bytes()[i]);
  }
  void repeat(char16_t unit, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k)
      this->unit(unit);
  }
  void integer(std::int64_t value) {
    // Digits go straight out as units, two at a time from the right: most
    // integers are short, and the narrow text plus a widening loop cost more.
    char16_t units[20];
    char16_t *const end = units + std::size(units);
    char16_t *p = end;
    std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                        : static_cast<std::uint64_t>(value);
    while (magnitude >= 100) {
      p -= 2;
      std::memcpy(p, kDigitPairs[magnitude % 100].data(), 2 * sizeof *p);
      magnitude /= 100;
    }
    if (magnitude >= 10) {
      p -= 2;
      std::memcpy(p, kDigitPairs[magnitude].data(), 2 * sizeof *p);
    } else {
      *--p = static_cast<char16_t>(u'0' + magnitude);
    }
    if (value < 0)
      *--p = u'-';
    const auto bytes = static_cast<std::size_t>(end - p) * sizeof *p;
    std::memcpy(out_, p, bytes);
    out_ += bytes;
  }
  void real(double) {
    const auto length = static_cast<unsigned char>(*reals_++);
    ascii(reals_, reals_ + length);
    reals_ += length;
  }
  void text(NodeText text, bool escape) {
    if (!escape) {
      literal(text);
      return;
    }
    if (text.narrow) {
      narrowText(text.bytes(), text.length);
      return;
    }
    const char16_t *units = text.units();
    std::size_t i = 0;
    for (; i + kBlock <= text.length; i += kBlock) {
      unsigned mask = escapeMask(units + i);
      if (mask == 0) {
        std::memcpy(out_, units + i, kBlock * sizeof(char16_t));
        out_ += kBlock * sizeof(char16_t);
        continue;
      }
      for (std::size_t k = 0; k < kBlock; ++k, mask >>= 1)
        put(units[i + k], (mask & 1) != 0);
    }
    for (; i < text.length; ++i)
      put(units[i], escapeOf(units[i]) != 0);
  }

private:
  void copyUnits(const char16_t *units, std::size_t count) {
    const std::size_t bytes = count * sizeof(char16_t);
    copyShortUnits(out_, reinterpret_cast<const unsigned char *>(units), bytes);
    out_ += bytes;
  }
  void narrowText(const unsigned char *bytes, std::size_t length) {
    std::size_t i = 0;
    for (; i + kNarrowBlock <= length; i += kNarrowBlock) {
      unsigned mask = narrowEscapeMask(bytes + i);
      if (mask == 0) {
        widen(bytes + i);
        continue;
      }
      for (std::size_t k = 0; k < kNarrowBlock; ++k, mask >>= 1)
        put(bytes[i + k], (mask & 1) != 0);
    }
#if defined(__SSE2__)
    // Half a block at once too: most texts are short.
    if (length - i >= kNarrowBlock / 2) {
      const __m128i v =
          _mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes + i));
      if (narrowEscapeMaskOf(v) == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out_),
                         _mm_unpacklo_epi8(v, _mm_setzero_si128()));
        out_ += kNarrowBlock;
        i += kNarrowBlock / 2;
      }
    }
#endif
    for (; i < length; ++i)
      put(bytes[i], escapeOf(bytes[i]) != 0);
  }
  // Sixteen bytes as sixteen units.
  void widen(const unsigned char *bytes) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out_),
                     _mm_unpacklo_epi8(v, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out_ + 16),
                     _mm_unpackhi_epi8(v, _mm_setzero_si128()));
    out_ += 32;
#else
    for (std::size_t k = 0; k < kNarrowBlock; ++k)
      unit(bytes[k]);
#endif
  }
  void put(char16_t unit, bool escaped) {
    if (escaped) {
      this->unit(u'\\');
      this->unit(escapeOf(unit));
    } else {
      this->unit(unit);
    }
  }

public:
  void ascii(const char *begin, const char *end) {
    for (const char *c = begin; c != end; ++c)
      unit(static_cast<unsigned char>(*c));
  }

private:
  unsigned char *out_;
  const char *reals_;
};

// The single pass for texts of up to kDirectUnits units: writes into a
// buffer that grows as it must, and gives up once the text would pass that
// size (a big text is then measured first, so that it is written once, into
// storage of its final size).
constexpr std::size_t kDirectUnits = std::size_t{2} << 20;

// Growable storage for the single pass. realloc lets a big block grow in
// place or be remapped, without copying or touching its pages again.
class GrowingUnits {
public:
  GrowingUnits() = default;
  GrowingUnits(const GrowingUnits &) = delete;
  GrowingUnits &operator=(const GrowingUnits &) = delete;

  char16_t *data() const { return units_.get(); }
  std::size_t size() const { return size_; }
  // False when memory cannot be had (the content stays).
  bool resize(std::size_t units) {
    void *grown = std::realloc(units_.get(), units * sizeof(char16_t));
    if (grown == nullptr)
      return false;
    static_cast<void>(units_.release());
    units_.reset(static_cast<char16_t *>(grown));
    size_ = units;
    return true;
  }

private:
  struct Free {
    void operator()(char16_t *units) const { std::free(units); }
  };
  std::unique_ptr<char16_t, Free> units_;
  std::size_t size_ = 0;
};

class Append {
public:
  explicit Append(GrowingUnits &buffer)
      : buffer_(buffer), emit_(nullptr, nullptr) {}

  bool full() const { return full_; }
  std::size_t size() const { return used(); }

  void unit(char16_t unit) {
    if (room(1))
      emit_.unit(unit);
  }
  void literal(std::u16string_view text) {
    if (room(text.size()))
      emit_.literal(text);
  }
  template <std::size_t N> void literal(const char16_t (&text)[N]) {
    if (room(N - 1))
      emit_.literal(text);
  }
  void literal(NodeText text) {
    if (room(text.length))
      emit_.literal(text);
  }
  void plainName(std::u16string_view name) {
    if (room(name.size() + 2))
      emit_.plainName(name);
  }
  void repeat(char16_t unit, std::size_t count) {
    if (room(count))
      emit_.repeat(unit, count);
  }
  void integer(std::int64_t value) {
    if (room(24))
      emit_.integer(value);
  }
  void real(double value) {
    char digits[platform::kRealTextCapacity];
    const int length = writeReal(value, digits);
    if (room(static_cast<std::size_t>(length)))
      emit_.ascii(digits, digits + length);
  }
  void text(NodeText text, bool escape) {
    if (room(escape ? 2 * text.length : text.length))
      emit_.text(text, escape);
  }

private:
  // Makes room for `units` more units: at once while the buffer has it.
  bool room(std::size_t units) {
    return static_cast<std::size_t>(end_ - emit_.position()) >=
               units * sizeof(char16_t) ||
           grow(units);
  }
  // False (and full) past kDirectUnits or when memory cannot be had (the
  // measured pass then needs no more than the final text).
  bool grow(std::size_t units) {
    if (full_)
      return false;
    const std::size_t used = this->used();
    if (used + units > kDirectUnits ||
        !buffer_.resize(
            std::max({buffer_.size() * 2, used + units, std::size_t{1024}}))) {
      full_ = true;
      // Every later call comes here and is refused.
      end_ = emit_.position();
      return false;
    }
    emit_.moveTo(base() + used * sizeof(char16_t));
    end_ = base() + buffer_.size() * sizeof(char16_t);
    return true;
  }
  std::size_t used() const {
    return emit_.position() == nullptr
               ? 0
               : static_cast<std::size_t>(emit_.position() - base()) /
                     sizeof(char16_t);
  }
  unsigned char *base() const {
    return reinterpret_cast<unsigned char *>(buffer_.data());
  }

  GrowingUnits &buffer_;
  Emit emit_;
  unsigned char *end_ = nullptr;
  bool full_ = false;
};

template <typename Sink> class Writer {
public:
  Writer(bool pretty, bool escape, Sink &sink)
      : pretty_(pretty), escape_(escape), sink_(sink) {}

  void write(const JsonNode *root) {
    if (!enter(root))
      return;
    while (!frames_.empty()) {
      if constexpr (requires { sink_.full(); }) {
        if (sink_.full())
          return;
      }
      Frame &frame = frames_.back();
      const std::int32_t count = frame.count;
      const bool object = frame.object;
      if (frame.memberPending) {
        endMember(frame.next < count);
        frame.memberPending = false;
      }
      if (frame.next >= count) {
        leave(object);
        continue;
      }
      const JsonNode *child = frame.children[frame.next++];
      // The next sibling is likely elsewhere in memory: ask for it early.
      if (frame.next < count)
        __builtin_prefetch(frame.children[frame.next]);
      if (object) {
        tabs();
        name(child->key);
        sink_.unit(u':');
      } else if (frame.next > 1) {
        sink_.unit(u',');
      }
      const bool more = frame.next < count;
      // `frame` may move once a child frame is pushed.
      const bool opened = enter(child);
      if (object) {
        if (opened)
          frames_[frames_.size() - 2].memberPending = true;
        else
          endMember(more);
      }
    }
  }

private:
  struct Frame {
    JsonNode *const *children;
    std::int32_t count;
    std::int32_t next;
    bool object;
    bool memberPending;
  };

  // Writes a scalar, or opens a container and answers true.
  bool enter(const JsonNode *node) {
    switch (node->kind) {
    case JsonKind::Null:
      sink_.literal(u"null");
      return false;
    case JsonKind::Bool:
      if (node->value.integer != 0)
        sink_.literal(u"true");
      else
        sink_.literal(u"false");
      return false;
    case JsonKind::Integer:
      sink_.integer(node->value.integer);
      return false;
    case JsonKind::Real:
      sink_.real(node->value.real);
      return false;
    case JsonKind::Raw:
      sink_.literal(nodeText(node));
      return false;
    case JsonKind::String:
      quoted(nodeText(node));
      return false;
    case JsonKind::Array:
      sink_.unit(u'[');
      break;
    case JsonKind::Object:
      sink_.unit(u'{');
      if (pretty_)
        sink_.literal(u"\r\n");
      break;
    }
    ++depth_;
    const bool object = node->kind == JsonKind::Object;
    const NodeList &list =
        object ? node->value.table->order : *node->value.list;
    frames_.push_back({list.items, list.count, 0, object, false});
    return true;
  }

  void leave(bool object) {
    frames_.pop_back();
    --depth_;
    if (object) {
      if (depth_ > 0)
        tabs();
      sink_.unit(u'}');
    } else {
      sink_.unit(u']');
    }
  }

  void endMember(bool more) {
    if (more)
      sink_.unit(u',');
    if (pretty_)
      sink_.literal(u"\r\n");
  }

  void tabs() {
    if (pretty_)
      sink_.repeat(u'\t', static_cast<std::size_t>(depth_));
  }

  void name(const char16_t *key) {
    if (key == nullptr) {
      quoted(NodeText());
      return;
    }
    const KeyHeader &header = keyHeader(key);
    if (!header.plain) {
      quoted(NodeText{key, header.length, false});
      return;
    }
    sink_.plainName(std::u16string_view(key, header.length));
  }

  void quoted(NodeText text) {
    sink_.unit(u'"');
    sink_.text(text, escape_);
    sink_.unit(u'"');
  }

  const bool pretty_;
  const bool escape_;
  Sink &sink_;
  int depth_ = 0;
  std::vector<Frame> frames_;
};

// Whether `node` is the container of a scan whose arena is that big (its
// nodes may have been removed since: the text is then only measured when
// it need not be).
bool likelyLarge(const JsonNode *node) {
  if (!isContainer(node))
    return false;
  const Arena *scan = node->kind == JsonKind::Array
                          ? node->value.list->scanArena
                          : node->value.table->order.scanArena;
  return scan != nullptr && scan->reservedBytes() >= kMeasureFromArenaBytes;
}

// Measures the text of `node`, gets room for that many units from `room`
// and writes it there. Kept out of line: the single pass is the common one.
template <typename Room>
[[gnu::noinline]] void serializeMeasured(const JsonNode *node, bool pretty,
                                         bool escape, Room room) {
  std::vector<char> reals;
  Measure measure(reals);
  Writer<Measure>(pretty, escape, measure).write(node);
  unsigned char *storage = room(measure.size());
  Emit emit(storage, reals.data());
  Writer<Emit>(pretty, escape, emit).write(node);
}

// Writes the text of `node`: while it is small at once, handed to `take` as
// units and their number (none for an empty text), else (and at once when
// likelyLarge) measured.
template <typename Room, typename Take>
void serialize(const JsonNode *node, bool pretty, bool escape, Room room,
               Take take) {
  if (likelyLarge(node)) {
    serializeMeasured(node, pretty, escape, room);
    return;
  }
  GrowingUnits direct;
  Append append(direct);
  Writer<Append>(pretty, escape, append).write(node);
  if (!append.full()) {
    take(direct.data(), append.size());
    return;
  }
  serializeMeasured(node, pretty, escape, room);
}

} // namespace

void writeJson(const JsonNode *node, bool pretty, bool escape,
               std::u16string &out) {
  out.clear();
  if (node == nullptr)
    return;
  serialize(
      node, pretty, escape,
      [&out](std::size_t units) {
        out.resize(units);
        return reinterpret_cast<unsigned char *>(out.data());
      },
      [&out](const char16_t *units, std::size_t count) {
        out.assign(units, units + count);
      });
}

Utf16Bytes writeJsonBytes(const JsonNode *node, bool pretty, bool escape) {
  Utf16Bytes bytes;
  if (node == nullptr)
    return bytes;
  serialize(
      node, pretty, escape,
      [&bytes](std::size_t units) {
        // The terminator stays as the resize leaves it: zero.
        bytes.resize((units + 1) * sizeof(char16_t));
        return bytes.data();
      },
      [&bytes](const char16_t *units, std::size_t count) {
        // An empty text still gets its terminator.
        const auto *begin = reinterpret_cast<const std::uint8_t *>(units);
        bytes.reserve((count + 1) * sizeof(char16_t));
        bytes.assign(begin, begin + count * sizeof(char16_t));
        bytes.push_back(0);
        bytes.push_back(0);
      });
  return bytes;
}

} // namespace fotoloom
