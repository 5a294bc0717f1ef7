// Wide-text helpers: lstrlenW, lstrcmpW, StrStrW, StrTrimW, StrToIntW and
// StrToIntExW on NUL-terminated UTF-16 (WCHAR is char16_t here).
//
// Emulates: the results the callers rely on. lstrlenW counts units before
// the terminator (0 for null). lstrcmpW follows the shape of Windows' default
// word sort: ASCII symbols before digits before letters, letters compared
// without case first and lowercase before uppercase on a tie, hyphen and
// apostrophe weighed only when everything else is equal, control characters
// other than tab to carriage return ignored; the answer is -1, 0 or 1.
// StrStrW finds the first occurrence (null for an empty or null search
// text). StrTrimW removes the given units from both ends in place and says
// whether it removed any. StrToIntExW skips leading spaces and tabs, takes one
// optional sign and decimal digits, or with STIF_SUPPORT_HEX a "0x"/"0X"
// prefix and hexadecimal digits, stops at the first unit that does not fit,
// wraps on overflow as 32-bit arithmetic does, and answers FALSE (result 0)
// when no digit was read. StrToIntW is StrToIntExW with STIF_DEFAULT.
// Does not emulate: locales other than the default, the full Unicode sort
// tables (units outside ASCII compare by value, after every ASCII letter),
// equality of strings that differ only in ignored characters (they are
// ordered by code unit instead, so the order is total).
#pragma once

#include "platform/win_types.h"

#ifndef _WIN32

inline constexpr DWORD STIF_DEFAULT = 0x00000000;
inline constexpr DWORD STIF_SUPPORT_HEX = 0x00000001;

int lstrlenW(LPCWSTR text);
int lstrcmpW(LPCWSTR first, LPCWSTR second);
LPWSTR StrStrW(LPCWSTR text, LPCWSTR search);
BOOL StrTrimW(LPWSTR text, LPCWSTR trimUnits);
int StrToIntW(LPCWSTR text);
BOOL StrToIntExW(LPCWSTR text, DWORD flags, int *result);

#else

#include <shlwapi.h>

// On Windows the system's helpers, taking the char16_t text of the layers
// above (Windows' 16-bit wchar_t under another name); code in namespace
// fotoloom finds these forms.
namespace platform {

static_assert(sizeof(char16_t) == sizeof(wchar_t));

inline int lstrlenW(const char16_t *text) {
  return ::lstrlenW(reinterpret_cast<LPCWSTR>(text));
}
inline int lstrcmpW(const char16_t *first, const char16_t *second) {
  return ::lstrcmpW(reinterpret_cast<LPCWSTR>(first),
                    reinterpret_cast<LPCWSTR>(second));
}
inline char16_t *StrStrW(const char16_t *text, const char16_t *search) {
  return reinterpret_cast<char16_t *>(::StrStrW(
      reinterpret_cast<LPCWSTR>(text), reinterpret_cast<LPCWSTR>(search)));
}
inline BOOL StrTrimW(char16_t *text, const char16_t *trimUnits) {
  return ::StrTrimW(reinterpret_cast<LPWSTR>(text),
                    reinterpret_cast<LPCWSTR>(trimUnits));
}
inline int StrToIntW(const char16_t *text) {
  return ::StrToIntW(reinterpret_cast<LPCWSTR>(text));
}
inline BOOL StrToIntExW(const char16_t *text, DWORD flags, int *result) {
  return ::StrToIntExW(reinterpret_cast<LPCWSTR>(text), flags, result);
}

} // namespace platform

namespace fotoloom {
using platform::lstrcmpW;
using platform::lstrlenW;
using platform::StrStrW;
using platform::StrToIntExW;
using platform::StrToIntW;
using platform::StrTrimW;
} // namespace fotoloom

#endif

namespace platform {

// The value of a hexadecimal digit in any case, -1 for any other unit.
inline int hexDigitValue(char16_t unit) {
  if (unit >= u'0' && unit <= u'9')
    return unit - u'0';
  if (unit >= u'a' && unit <= u'f')
    return unit - u'a' + 10;
  if (unit >= u'A' && unit <= u'F')
    return unit - u'A' + 10;
  return -1;
}

} // namespace platform
