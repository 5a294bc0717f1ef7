// Code-page conversion: MultiByteToWideChar and WideCharToMultiByte.
//
// Emulates: code pages 936 (GBK, with Windows' table: the euro sign at 0x80,
// user-defined ranges as Windows maps them) and 65001 (UTF-8), with flags 0.
// CP_ACP means 936 here, the program's text code page. Sizes and results are
// Windows': a count of -1 includes the terminator, a null or too small output
// buffer with a nonzero size fails with ERROR_INSUFFICIENT_BUFFER, characters
// that 936 cannot hold become the default character ("?" unless given), and
// malformed UTF-8 becomes U+FFFD. Does not emulate: other code pages, flags
// other than 0, MB_ERR_INVALID_CHARS.
#pragma once

#include <string>
#include <string_view>

#include "platform/win_types.h"

#ifndef _WIN32

inline constexpr UINT CP_ACP = 0;
inline constexpr UINT CP_UTF8 = 65001;

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte,
                        int multiByteCount, LPWSTR wide, int wideCount);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide,
                        int wideCount, LPSTR multiByte, int multiByteCount,
                        LPCSTR defaultChar, LPBOOL usedDefaultChar);

#endif

namespace platform {

// Program text (code page 936) from UTF-8, for literals and OS strings.
std::string programText(std::string_view utf8);

// UTF-8 from program text, for the window, the file system and diagnostics.
std::string utf8Text(std::string_view program);

// Length in bytes of the code-page-936 character that starts with `lead`:
// 2 for a lead byte 0x81..0xFE, else 1.
inline int programCharLength(unsigned char lead) {
  return lead >= 0x81 && lead <= 0xFE ? 2 : 1;
}

}  // namespace platform
