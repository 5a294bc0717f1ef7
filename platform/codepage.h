// Code-page conversion: MultiByteToWideChar and WideCharToMultiByte.
//
// Emulates: code pages 936 (GBK with Windows' table) and 65001 (UTF-8), with
// flags 0. CP_ACP means 936 here, the program's text code page
// (kProgramCodePage below).
//
// Calls: a count of -1 means a zero-terminated input, and the result then
// counts the terminator; a count of 0, a null input, or a null output with a
// nonzero size fails with ERROR_INVALID_PARAMETER; an output size of 0 asks
// for the size needed; a too small output fails with
// ERROR_INSUFFICIENT_BUFFER (what fitted is written). Other code pages fail
// with ERROR_INVALID_PARAMETER, nonzero flags with ERROR_INVALID_FLAGS. For
// 65001 the default-character arguments must be null (else
// ERROR_INVALID_PARAMETER). A successful call leaves the last error alone.
//
// Code page 936, bytes to UTF-16:
// - 0x00..0x7F are ASCII, 0x80 is U+20AC, 0xFF is U+F8F5.
// - A lead byte 0x81..0xFE with a trail byte 0x40..0x7E or 0x80..0xFE is one
//   character: GBK's pairs as Windows maps them (0xA1A4 U+00B7, 0xA1AA
//   U+2014), and the user-defined areas AAA1..AFFE, F8A1..FEFE, A140..A7A0
//   as U+E000..U+E765 in that order. A well-formed pair without a character
//   (such as A2E3 or FE50) gives U+30FB, Windows' default for the page.
// - A lead byte followed by a byte that cannot be a trail byte, or at the
//   end of the input, gives "?" on its own; the next byte is then read as a
//   character of its own (so a broken lead byte never swallows a quote).
// UTF-16 to code page 936: each UTF-16 unit that the page lacks, including
// each half of a surrogate pair, becomes the default character ("?" unless
// `defaultChar` is given: its first byte, or its first two when they are a
// lead byte and a second byte) and sets *usedDefaultChar, which is otherwise
// set to FALSE. No best-fit replacements are made.
//
// UTF-8 to UTF-16: strict; each maximal invalid part of a malformed sequence
// (stray continuation byte, overlong form, surrogate code point, value above
// U+10FFFF, truncated sequence) becomes one U+FFFD. Characters above U+FFFF
// become surrogate pairs. UTF-16 to UTF-8: a lone surrogate becomes U+FFFD
// (EF BF BD).
//
// Does not emulate: other code pages, flags other than 0
// (MB_ERR_INVALID_CHARS, WC_NO_BEST_FIT_CHARS...), Windows' best-fit table.
// Any thread may call every function here. The two Windows calls allocate
// nothing; the tables are generated at build time or built once on first use.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/win_types.h"

#ifndef _WIN32

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;

// Converts `multiByteCount` bytes (or up to and including the terminator for
// -1) of `multiByte` into `wide`. Returns the number of UTF-16 units written,
// or needed when `wideCount` is 0; 0 on failure (see GetLastError).
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte,
                        int multiByteCount, LPWSTR wide, int wideCount);

// Converts `wideCount` UTF-16 units (or up to and including the terminator
// for -1) of `wide` into `multiByte`. Returns the number of bytes written, or
// needed when `multiByteCount` is 0; 0 on failure (see GetLastError).
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideCount,
                        LPSTR multiByte, int multiByteCount, LPCSTR defaultChar,
                        LPBOOL usedDefaultChar);

#else

// On Windows the system converts; the layers above hold UTF-16 as char16_t,
// which is Windows' 16-bit wchar_t under another name. These forms take it
// and are what code in namespace fotoloom finds.
namespace platform {

static_assert(sizeof(char16_t) == sizeof(wchar_t));

inline int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte,
                               int multiByteCount, char16_t *wide,
                               int wideCount) {
  return ::MultiByteToWideChar(codePage, flags, multiByte, multiByteCount,
                               reinterpret_cast<LPWSTR>(wide), wideCount);
}

inline int WideCharToMultiByte(UINT codePage, DWORD flags, const char16_t *wide,
                               int wideCount, LPSTR multiByte,
                               int multiByteCount, LPCSTR defaultChar,
                               LPBOOL usedDefaultChar) {
  return ::WideCharToMultiByte(codePage, flags, reinterpret_cast<LPCWSTR>(wide),
                               wideCount, multiByte, multiByteCount,
                               defaultChar, usedDefaultChar);
}

} // namespace platform

namespace fotoloom {
using platform::MultiByteToWideChar;
using platform::WideCharToMultiByte;
} // namespace fotoloom

#endif

namespace platform {

// The code page of program text, whatever the system's.
inline constexpr UINT kProgramCodePage = 936;

// The program's conversions between its three encodings: program text
// (code page 936), UTF-8 and UTF-16, one set for every layer (the HTTP
// client's toWideText family, the JSON store's toUtf16 and fromUtf16 and
// the Win32 window's texts are forms of these). Each converts the whole
// input, zero bytes or units included, as one of the two Windows calls
// above converts it with flags 0; an input beyond INT_MAX bytes or units,
// or one that the call refuses, gives an empty result. Any thread may call
// them.

// `bytes`, text in `codePage`, as UTF-16.
std::u16string wideFromCodePage(std::string_view bytes, UINT codePage);

// UTF-16 as text in `codePage`; units that the page lacks come out as its
// default character ("?" for 936).
std::string codePageFromWide(std::u16string_view wide, UINT codePage);

// Program text from UTF-8, for literals and OS strings. Malformed UTF-8
// and characters that 936 lacks come out as "?".
std::string programText(std::string_view utf8);

// Program text from UTF-16; units that 936 lacks come out as "?".
std::string programText(std::u16string_view wide);

// UTF-8 from program text, for the window, the file system and diagnostics.
// Bytes that are no character of 936 come out as described above (U+30FB
// or "?").
std::string utf8Text(std::string_view program);

// UTF-16 from program text, for the calls that take wide text.
std::u16string wideText(std::string_view program);

// UTF-16 from UTF-8 and back, for files and replies that are UTF-8
// whatever the program's code page; malformed parts become U+FFFD, lone
// surrogates EF BF BD.
std::u16string wideFromUtf8(std::string_view utf8);
std::string utf8Text(std::u16string_view wide);

// Length in bytes of the code-page-936 character that starts with `lead`:
// 2 for a lead byte 0x81..0xFE, else 1.
inline int programCharLength(unsigned char lead) {
  return lead >= 0x81 && lead <= 0xFE ? 2 : 1;
}

// Whether `byte` can end a pair after a lead byte: 0x40..0x7E, 0x80..0xFE.
inline bool isProgramTrailByte(unsigned char byte) {
  return byte >= 0x40 && byte <= 0xFE && byte != 0x7F;
}

// Length in bytes of the character at the start of `text` as the converter
// reads it: 2 for a lead byte followed by a trail byte, else 1, also for a
// lead byte with no trail byte after it (which converts to "?" on its own);
// 0 for an empty text.
inline std::size_t programCharLengthAt(std::string_view text) {
  if (text.empty())
    return 0;
  return programCharLength(static_cast<unsigned char>(text[0])) == 2 &&
                 text.size() > 1 &&
                 isProgramTrailByte(static_cast<unsigned char>(text[1]))
             ? 2
             : 1;
}

} // namespace platform
