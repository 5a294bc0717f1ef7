/*
 * Converts text between bytes and UTF-16 behind the two Win32 conversion calls, for GBK and UTF-8.
 * Both calls take the same path: checkArguments refuses bad input, a length of -1 is measured with
 * its terminator, the codec of the page converts into the caller's buffer and reports the full
 * length, and finish turns that length into the result or an error. Failures return 0 and set the
 * last error.
 */
#include "platform/codepage.h"

#include <climits>
#include <cstring>
#include <span>

#include "platform/text_codecs.h"

namespace {

enum class Page { kGbk, kUtf8, kUnknown };

Page pageOf(UINT codePage) {
  // CP_ACP means GBK here whatever the system's locale is.
  if (codePage == CP_ACP || codePage == platform::kProgramCodePage)
    return Page::kGbk;
  return codePage == CP_UTF8 ? Page::kUtf8 : Page::kUnknown;
}

// Shared by both calls: the argument checks and the size protocol. Returns
// the call's result for a conversion whose whole result is `needed` long.
int finish(std::size_t needed, int outCount) {
  // An outCount of 0 asks for the size and gets it; with needed at 5, a count of 4 fails and 5
  // succeeds. The INT_MAX test keeps the cast below from overflowing.
  if (needed > static_cast<std::size_t>(INT_MAX) ||
      (outCount != 0 && needed > static_cast<std::size_t>(outCount))) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  return static_cast<int>(needed);
}

bool checkArguments(UINT codePage, DWORD flags, const void *in, int inCount,
                    const void *out, int outCount) {
  // A null output passes only with a count of 0, so the callers can build their spans without a
  // further check.
  if (in == nullptr || inCount == 0 || inCount < -1 || outCount < 0 ||
      (outCount > 0 && out == nullptr) || pageOf(codePage) == Page::kUnknown) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (flags != 0) {
    SetLastError(ERROR_INVALID_FLAGS);
    return false;
  }
  return true;
}

std::size_t wideLength(LPCWSTR wide) {
  std::size_t length = 0;
  while (wide[length] != 0)
    ++length;
  return length;
}

} // namespace

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte,
                        int multiByteCount, LPWSTR wide, int wideCount) {
  if (!checkArguments(codePage, flags, multiByte, multiByteCount, wide,
                      wideCount))
    return 0;
  // With -1, "ab" is 3 bytes long: the terminator is part of the input.
  const std::size_t inSize = multiByteCount == -1
                                 ? std::strlen(multiByte) + 1
                                 : static_cast<std::size_t>(multiByteCount);
  const std::span<const unsigned char> in(
      reinterpret_cast<const unsigned char *>(multiByte), inSize);
  const std::span<char16_t> out(wide, wide == nullptr ? 0 : wideCount);
  const std::size_t needed = pageOf(codePage) == Page::kGbk
                                 ? platform::codec::gbkToUtf16(in, out)
                                 : platform::codec::utf8ToUtf16(in, out);
  return finish(needed, wideCount);
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount,
                        LPSTR multiByte, int multiByteCount, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar) {
  if (!checkArguments(codePage, flags, wide, wideCount, multiByte,
                      multiByteCount))
    return 0;
  const Page page = pageOf(codePage);
  if (page == Page::kUtf8 &&
      (defaultChar != nullptr || usedDefaultChar != nullptr)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::size_t inSize = wideCount == -1
                                 ? wideLength(wide) + 1
                                 : static_cast<std::size_t>(wideCount);
  const std::span<const char16_t> in(wide, inSize);
  const std::span<char> out(multiByte,
                            multiByte == nullptr ? 0 : multiByteCount);
  std::size_t needed;
  if (page == Page::kGbk) {
    bool used = false;
    std::string_view fallback = "?";
    // A default character counts as two bytes only if its first byte says so and the second is not
    // the terminator; the order of the tests keeps the read inside the string.
    if (defaultChar != nullptr)
      fallback = std::string_view(
          defaultChar, platform::programCharLength(defaultChar[0]) == 2 &&
                               defaultChar[1] != 0
                           ? 2
                           : 1);
    needed = platform::codec::utf16ToGbk(in, out, fallback, &used);
    // Set before finish runs, so a size query or a buffer that is too small reports it too.
    if (usedDefaultChar != nullptr)
      *usedDefaultChar = used ? TRUE : FALSE;
  } else {
    needed = platform::codec::utf16ToUtf8(in, out);
  }
  return finish(needed, multiByteCount);
}
