// The WinINet cookie store: InternetSetCookieA and InternetGetCookieA.
//
// Emulates: one in-process store shared by every object and thread of the
// process, keyed by URL with host, path and secure matching (see
// platform/cookie_jar.h). InternetSetCookieA takes "value" with a name, or
// "name=value" without one, optionally followed by attributes such as
// "; path=/; expires=..."; InternetGetCookieA gives "a=1; b=2" for a URL,
// or one cookie when a name is given. Sizes are in bytes: a null buffer
// learns the size including the terminator (TRUE), a buffer that is too small
// fails with ERROR_INSUFFICIENT_BUFFER and the size, success gives the length
// without the terminator, and no cookie fails with ERROR_NO_MORE_ITEMS and a
// size of 0. Texts are bytes, stored and returned unchanged.
//
// Not emulated: persistence on disk (every cookie lives as long as the
// process), the per-user sharing between processes, privacy settings and the
// Ex variants.
//
// Threads: any thread may call at any time.
#pragma once

#include "platform/win_types.h"

#ifdef _WIN32

// On Windows the real WinINet store, reached through its W calls: the texts
// are converted from the program's code page 936 (and back), so that they
// mean the same on every system code page. <wininet.h> and <winhttp.h>
// cannot share a translation unit, so only the layer's source includes it.
// Code in namespace fotoloom finds these forms first.
namespace platform {

BOOL InternetSetCookieA(LPCSTR url, LPCSTR cookieName, LPCSTR cookieData);
BOOL InternetGetCookieA(LPCSTR url, LPCSTR cookieName, LPSTR cookieData,
                        LPDWORD size);

} // namespace platform

namespace fotoloom {
using platform::InternetGetCookieA;
using platform::InternetSetCookieA;
} // namespace fotoloom

#else

inline constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;

BOOL InternetSetCookieA(LPCSTR url, LPCSTR cookieName, LPCSTR cookieData);
BOOL InternetGetCookieA(LPCSTR url, LPCSTR cookieName, LPSTR cookieData,
                        LPDWORD size);

#endif
