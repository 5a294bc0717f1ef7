// The program's conversions, on every system over MultiByteToWideChar and
// WideCharToMultiByte (the system's on Windows, the layer's on Linux).
#include "platform/codepage.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace platform {
namespace {

// A result of at most `bound` units is converted in one call into a buffer
// of that size; without a bound (0), or when it does not hold, the call is
// first asked for the size. `convert(out, count)` is the system call's
// result for an output of `count` units.
template <class Out, class Convert>
Out convertedInto(std::size_t bound, Convert convert) {
  Out out;
  int written = 0;
  if (bound > 0 && bound <= INT_MAX) {
    out.resize(bound);
    written = convert(out.data(), static_cast<int>(bound));
  }
  if (written <= 0) {
    const int needed = convert(nullptr, 0);
    if (needed <= 0)
      return {};
    out.assign(static_cast<std::size_t>(needed), {});
    written = convert(out.data(), needed);
    if (written <= 0)
      return {};
  }
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Every byte of code page 936 or of UTF-8 gives at most one UTF-16 unit.
std::size_t unitBound(UINT codePage, std::size_t bytes) {
  return codePage == kProgramCodePage || codePage == CP_UTF8 ? bytes : 0;
}

// Every unit gives at most two bytes of code page 936 and three of UTF-8
// (a surrogate pair four).
std::size_t byteBound(UINT codePage, std::size_t units) {
  if (codePage == kProgramCodePage)
    return units * 2;
  return codePage == CP_UTF8 ? units * 3 : 0;
}

std::u16string wideOf(std::string_view bytes, UINT codePage) {
  if (bytes.empty() || bytes.size() > INT_MAX)
    return {};
  const int count = static_cast<int>(bytes.size());
  return convertedInto<std::u16string>(
      unitBound(codePage, bytes.size()), [&](char16_t *out, int outCount) {
        return MultiByteToWideChar(codePage, 0, bytes.data(), count, out,
                                   outCount);
      });
}

std::uint64_t loadWord(const unsigned char *bytes) {
  std::uint64_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Program text as UTF-16, as one call over the whole text gives it, but
// faster: ASCII bytes are their own units in code page 936, and a run of
// complete two-byte characters converts alike on its own or within the
// whole text, so only those runs go through the code-page call; from the
// first byte that is neither, the rest goes through it in one piece. Every
// byte gives at most one unit, so the result is written into a buffer of
// the input's size at once.
std::u16string wideFromProgram(std::string_view program) {
  if (program.empty() || program.size() > INT_MAX)
    return {};
  std::u16string wide(program.size(), u'\0');
  const auto *bytes = reinterpret_cast<const unsigned char *>(program.data());
  const std::size_t n = program.size();
  std::size_t p = 0;
  std::size_t written = 0;
  while (p < n) {
    std::size_t asciiEnd = p;
    while (asciiEnd + 8 <= n &&
           (loadWord(bytes + asciiEnd) & 0x8080808080808080ull) == 0)
      asciiEnd += 8;
    while (asciiEnd < n && bytes[asciiEnd] < 0x80)
      ++asciiEnd;
    char16_t *out = wide.data() + written;
    for (std::size_t k = p; k < asciiEnd; ++k)
      *out++ = static_cast<char16_t>(bytes[k]);
    written += asciiEnd - p;
    p = asciiEnd;
    const std::size_t runStart = p;
    while (p + 1 < n && programCharLength(bytes[p]) == 2 &&
           isProgramTrailByte(bytes[p + 1]))
      p += 2;
    if (p < n && bytes[p] >= 0x80)
      p = n;
    if (p == runStart)
      continue;
    const int count = static_cast<int>(p - runStart);
    const int units =
        MultiByteToWideChar(kProgramCodePage, 0, program.data() + runStart,
                            count, wide.data() + written, count);
    if (units <= 0)
      return {};
    written += static_cast<std::size_t>(units);
  }
  wide.resize(written);
  return wide;
}

} // namespace

std::u16string wideFromCodePage(std::string_view bytes, UINT codePage) {
  return codePage == kProgramCodePage ? wideFromProgram(bytes)
                                      : wideOf(bytes, codePage);
}

std::string codePageFromWide(std::u16string_view wide, UINT codePage) {
  if (wide.empty() || wide.size() > INT_MAX)
    return {};
  const int count = static_cast<int>(wide.size());
  return convertedInto<std::string>(
      byteBound(codePage, wide.size()), [&](char *out, int outCount) {
        return WideCharToMultiByte(codePage, 0, wide.data(), count, out,
                                   outCount, nullptr, nullptr);
      });
}

std::string programText(std::string_view utf8) {
  return programText(wideFromUtf8(utf8));
}

std::string programText(std::u16string_view wide) {
  return codePageFromWide(wide, kProgramCodePage);
}

std::string utf8Text(std::string_view program) {
  return utf8Text(wideText(program));
}

std::u16string wideText(std::string_view program) {
  return wideFromProgram(program);
}

std::u16string wideFromUtf8(std::string_view utf8) {
  return wideOf(utf8, CP_UTF8);
}

std::string utf8Text(std::u16string_view wide) {
  return codePageFromWide(wide, CP_UTF8);
}

} // namespace platform
