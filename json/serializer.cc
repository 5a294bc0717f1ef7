#include "json/serializer.h"

#include <charconv>
#include <cstdint>
#include <vector>

#include "platform/number_format.h"
#include "json/json_node.h"

namespace fotoloom {
namespace {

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
    for (const char *c = begin; c != end; ++c)
      out_.push_back(static_cast<unsigned char>(*c));
  }

  void writeText(std::u16string_view text) {
    out_.push_back(u'"');
    if (!escape_) {
      out_.append(text);
    } else {
      std::size_t plain = 0;
      for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t escaped = escapeOf(text[i]);
        if (escaped == 0)
          continue;
        out_.append(text.substr(plain, i - plain));
        out_.push_back(u'\\');
        out_.push_back(escaped);
        plain = i + 1;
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
