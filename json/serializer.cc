#include "json/serializer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/number_format.h"
#include "json/json_node.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fotoloom {
namespace {

// The units below 128 that escapeOf (below) may escape.
constexpr std::array<bool, 128> makeEscapeTable() {
  std::array<bool, 128> table{};
  for (char16_t unit : {u'\\', u'/', u'"', u'\b', u'\t', u'\n', u'\r', u'\f'})
    table[unit] = true;
  return table;
}
constexpr std::array<bool, 128> kEscapeTable = makeEscapeTable();

// Whether any of the eight units at `units` may need an escape: a control
// unit, a quote, a backslash or a slash.
bool mayNeedEscape(const char16_t *units) {
#if defined(__SSE2__)
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units));
  // Saturating subtraction leaves 0 exactly for the units up to 0x1F.
  __m128i hits = _mm_cmpeq_epi16(_mm_subs_epu16(v, _mm_set1_epi16(0x1F)),
                                 _mm_setzero_si128());
  hits = _mm_or_si128(hits, _mm_cmpeq_epi16(v, _mm_set1_epi16('"')));
  hits = _mm_or_si128(hits, _mm_cmpeq_epi16(v, _mm_set1_epi16('\\')));
  hits = _mm_or_si128(hits, _mm_cmpeq_epi16(v, _mm_set1_epi16('/')));
  return _mm_movemask_epi8(hits) != 0;
#else
  for (int k = 0; k < 8; ++k)
    if (units[k] < kEscapeTable.size() && kEscapeTable[units[k]])
      return true;
  return false;
#endif
}

class Writer {
public:
  Writer(bool pretty, bool escape, std::u16string &out)
      : pretty_(pretty), escape_(escape), out_(out) {}

  void write(const JsonNode *root) {
    if (!enter(root))
      return;
    while (!frames_.empty()) {
      Frame &frame = frames_.back();
      const std::int32_t count = childCount(frame.node);
      const bool object = frame.node->kind == JsonKind::Object;
      if (frame.memberPending) {
        endMember(frame.next < count);
        frame.memberPending = false;
      }
      if (frame.next >= count) {
        leave(object);
        continue;
      }
      const JsonNode *child = childAt(frame.node, frame.next++);
      if (object) {
        tabs();
        writeText(keyOf(child));
        out_.push_back(u':');
      } else if (frame.next > 1) {
        out_.push_back(u',');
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
    const JsonNode *node;
    std::int32_t next;
    bool memberPending;
  };

  // Writes a scalar, or opens a container and answers true.
  bool enter(const JsonNode *node) {
    switch (node->kind) {
    case JsonKind::Null:
      out_.append(u"null");
      return false;
    case JsonKind::Bool:
      out_.append(node->value.integer != 0 ? u"true" : u"false");
      return false;
    case JsonKind::Integer: {
      char digits[24];
      const auto result =
          std::to_chars(digits, digits + sizeof digits, node->value.integer);
      appendAscii(digits, result.ptr);
      return false;
    }
    case JsonKind::Real: {
      char digits[platform::kRealTextCapacity];
      const int length = platform::formatReal(node->value.real, digits);
      appendAscii(digits, digits + length);
      return false;
    }
    case JsonKind::Raw:
      out_.append(textOf(node));
      return false;
    case JsonKind::String:
      writeText(textOf(node));
      return false;
    case JsonKind::Array:
      out_.push_back(u'[');
      break;
    case JsonKind::Object:
      out_.push_back(u'{');
      if (pretty_)
        out_.append(u"\r\n");
      break;
    }
    ++depth_;
    frames_.push_back({node, 0, false});
    return true;
  }

  void leave(bool object) {
    frames_.pop_back();
    --depth_;
    if (object) {
      if (depth_ > 0)
        tabs();
      out_.push_back(u'}');
    } else {
      out_.push_back(u']');
    }
  }

  void endMember(bool more) {
    if (more)
      out_.push_back(u',');
    if (pretty_)
      out_.append(u"\r\n");
  }

  void tabs() {
    if (pretty_)
      out_.append(static_cast<std::size_t>(depth_), u'\t');
  }

  void appendAscii(const char *begin, const char *end) {
    // Widened in one go: a number is short, one append beats a push each.
    char16_t wide[platform::kRealTextCapacity + 24];
    std::size_t length = 0;
    for (const char *c = begin; c != end && length < std::size(wide); ++c)
      wide[length++] = static_cast<unsigned char>(*c);
    out_.append(wide, length);
  }

  void writeText(std::u16string_view text) {
    out_.push_back(u'"');
    if (!escape_) {
      out_.append(text);
    } else {
      std::size_t plain = 0;
      std::size_t i = 0;
      while (i < text.size()) {
        // Most units need no escape; eight at a time are passed over when
        // none of them is a candidate.
        if (text.size() - i >= 8 && !mayNeedEscape(text.data() + i)) {
          i += 8;
          continue;
        }
        const std::size_t end = std::min(text.size(), i + 8);
        for (; i < end; ++i) {
          if (text[i] >= kEscapeTable.size() || !kEscapeTable[text[i]])
            continue;
          const char16_t escaped = escapeOf(text[i]);
          out_.append(text.substr(plain, i - plain));
          out_.push_back(u'\\');
          out_.push_back(escaped);
          plain = i + 1;
        }
      }
      out_.append(text.substr(plain));
    }
    out_.push_back(u'"');
  }

  // The unit written after a backslash, or 0 for a unit written as it is.
  static char16_t escapeOf(char16_t unit) {
    switch (unit) {
    case u'\\':
      return u'\\';
    case u'/':
      return u'/';
    case u'"':
      return u'"';
    case 8:
      return u'b';
    case 9:
      return u't';
    case 10:
      return u'n';
    case 13:
      return u'r';
    case 12:
      return u'f';
    default:
      return 0;
    }
  }

  const bool pretty_;
  const bool escape_;
  std::u16string &out_;
  int depth_ = 0;
  std::vector<Frame> frames_;
};

} // namespace

void writeJson(const JsonNode *node, bool pretty, bool escape,
               std::u16string &out) {
  out.clear();
  if (node != nullptr)
    Writer(pretty, escape, out).write(node);
}

} // namespace fotoloom
