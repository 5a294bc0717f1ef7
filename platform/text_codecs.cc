/*
 * Converts text between GBK, UTF-16 and UTF-8 without allocating. Each conversion writes through
 * Output and returns the full length of the result, even when `out` is too short, so a caller can
 * measure with an empty span and then convert into a buffer of that size. No terminator is added.
 * Malformed input does not stop a conversion; a substitute takes its place and reading goes on.
 */
#include "platform/text_codecs.h"

#include <cstdint>

#include "platform/cp936_table.h"

namespace platform::codec {
namespace {

// Stores what fits and counts everything.
template <class Unit> class Output {
public:
  explicit Output(std::span<Unit> out) : out_(out) {}

  // size_ keeps growing past the end of out_, so a result larger than the span means that the text
  // was cut, perhaps inside a character.
  void put(Unit unit) {
    if (size_ < out_.size())
      out_[size_] = unit;
    ++size_;
  }
  std::size_t size() const { return size_; }

private:
  std::span<Unit> out_;
  std::size_t size_ = 0;
};

constexpr char16_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

} // namespace

std::size_t gbkToUtf16(std::span<const unsigned char> in,
                       std::span<char16_t> out) {
  Output<char16_t> result(out);
  const std::size_t size = in.size();
  for (std::size_t i = 0; i < size;) {
    const unsigned char byte = in[i];
    if (!cp936::isLeadByte(byte)) {
      result.put(cp936::singleByte(byte));
      ++i;
    } else if (i + 1 < size && cp936::isTrailByte(in[i + 1])) {
      // 0 stands for a well-formed pair without a character; both bytes are still consumed.
      const char16_t unit = cp936::pairUnit(byte, in[i + 1]);
      result.put(unit != 0 ? unit : cp936::kUnmappedPair);
      i += 2;
    } else {
      // The next byte cannot end the pair, so it starts a character of its
      // own: a quote or a bracket after a broken lead byte is kept.
      result.put(cp936::kLoneLead);
      ++i;
    }
  }
  return result.size();
}

std::size_t utf16ToGbk(std::span<const char16_t> in, std::span<char> out,
                       std::string_view defaultChar, bool *usedDefault) {
  Output<char> result(out);
  // Only a default that begins with a lead byte is written as two bytes; of any other just the
  // first byte is used, and an empty one gives a zero byte.
  const bool defaultIsPair =
      defaultChar.size() >= 2 &&
      cp936::isLeadByte(static_cast<unsigned char>(defaultChar[0]));
  const char defaultFirst = defaultChar.empty() ? '\0' : defaultChar[0];
  bool used = false;
  for (const char16_t unit : in) {
    // ASCII is passed through before the lookup, where 0 means "no bytes": U+0000 would otherwise
    // look unmapped.
    if (unit < 0x80) {
      result.put(static_cast<char>(unit));
      continue;
    }
    const std::uint16_t bytes = cp936::unitBytes(unit);
    // A pair has its lead byte in the high half: 0xC4E3 is written as 0xC4, 0xE3.
    if (bytes >= 0x100) {
      result.put(static_cast<char>(bytes >> 8));
      result.put(static_cast<char>(bytes & 0xFF));
    } else if (bytes != 0) {
      result.put(static_cast<char>(bytes));
    } else {
      used = true;
      result.put(defaultFirst);
      if (defaultIsPair)
        result.put(defaultChar[1]);
    }
  }
  // Set but never cleared, so the caller must start it as false.
  if (usedDefault != nullptr && used)
    *usedDefault = true;
  return result.size();
}

std::size_t utf8ToUtf16(std::span<const unsigned char> in,
                        std::span<char16_t> out) {
  Output<char16_t> result(out);
  const std::size_t size = in.size();
  std::size_t i = 0;
  while (i < size) {
    const unsigned char lead = in[i];
    if (lead < 0x80) {
      result.put(lead);
      ++i;
      continue;
    }
    // Length and the range of the second byte, which rules out overlong
    // forms, surrogates and values above U+10FFFF.
    int length;
    unsigned char low = 0x80, high = 0xBF;
    std::uint32_t value;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      value = lead & 0x0F;
      if (lead == 0xE0)
        low = 0xA0;
      else if (lead == 0xED)
        high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      value = lead & 0x07;
      if (lead == 0xF0)
        low = 0x90;
      else if (lead == 0xF4)
        high = 0x8F;
    } else {
      // 0x80 to 0xC1 and 0xF5 to 0xFF cannot start a character.
      result.put(kReplacement);
      ++i;
      continue;
    }
    // One U+FFFD for the longest valid prefix; the byte that broke it is
    // read again as the start of the next character.
    std::size_t next = i + 1;
    bool complete = true;
    // E4 BD A0 gives 0x4, then 0x13D, then 0x4F60. In E4 BD 41 the loop stops with `next` on 41,
    // so the result is U+FFFD followed by "A".
    for (int k = 1; k < length; ++k, ++next) {
      if (next >= size) {
        complete = false;
        break;
      }
      const unsigned char byte = in[next];
      const bool fits =
          k == 1 ? byte >= low && byte <= high : isContinuation(byte);
      if (!fits) {
        complete = false;
        break;
      }
      value = value << 6 | (byte & 0x3F);
    }
    i = next;
    if (!complete) {
      result.put(kReplacement);
    } else if (value >= 0x10000) {
      // For U+1F600 this leaves 0xF600, whose upper ten bits 0x3D give 0xD83D and whose lower ten
      // bits 0x200 give 0xDE00.
      value -= 0x10000;
      result.put(static_cast<char16_t>(0xD800 + (value >> 10)));
      result.put(static_cast<char16_t>(0xDC00 + (value & 0x3FF)));
    } else {
      result.put(static_cast<char16_t>(value));
    }
  }
  return result.size();
}

std::size_t utf16ToUtf8(std::span<const char16_t> in, std::span<char> out) {
  Output<char> result(out);
  const std::size_t size = in.size();
  for (std::size_t i = 0; i < size; ++i) {
    std::uint32_t value = in[i];
    if (value < 0x80) {
      result.put(static_cast<char>(value));
      continue;
    }
    // Joins two halves into one value: 0xD83D and 0xDE00 become 0x1F600. A half without its
    // partner becomes U+FFFD below.
    if (isHighSurrogate(in[i]) && i + 1 < size && isLowSurrogate(in[i + 1])) {
      value = 0x10000 + ((value - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (isHighSurrogate(in[i]) || isLowSurrogate(in[i])) {
      value = kReplacement;
    }
    if (value < 0x800) {
      result.put(static_cast<char>(0xC0 | value >> 6));
    } else if (value < 0x10000) {
      result.put(static_cast<char>(0xE0 | value >> 12));
      result.put(static_cast<char>(0x80 | (value >> 6 & 0x3F)));
    } else {
      result.put(static_cast<char>(0xF0 | value >> 18));
      result.put(static_cast<char>(0x80 | (value >> 12 & 0x3F)));
      result.put(static_cast<char>(0x80 | (value >> 6 & 0x3F)));
    }
    // The last six bits end every form longer than one byte, so the branches above write only what
    // comes before: for 0x4F60 they write E4 BD and this adds A0.
    result.put(static_cast<char>(0x80 | (value & 0x3F)));
  }
  return result.size();
}

} // namespace platform::codec
