// Basic Windows types, constants and the thread's last-error value.
//
// Emulates: the scalar and handle typedefs that the layers above use, the
// wait results, INFINITE, and GetLastError/SetLastError (one value per
// thread). Does not emulate: anything else in the Windows headers.
//
// On Windows this header is replaced by <windows.h>; keep every name here
// spelled and valued as the system defines it.
#pragma once

#ifdef _WIN32
#include <windows.h>

// The layers above hold UTF-16 as char16_t on every system; on Windows it is
// the same 16-bit unit as the system's wchar_t, and the layer's forms of the
// calls that take text (see the other headers) take char16_t. In namespace
// fotoloom these names therefore mean char16_t, as they do on Linux.
namespace fotoloom {
using WCHAR = char16_t;
using LPWSTR = char16_t *;
using LPCWSTR = const char16_t *;
} // namespace fotoloom
#else

#include <cstddef>
#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using UINT = unsigned int;
using INT = int;
using LONGLONG = std::int64_t;
using ULONG_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using LPVOID = void *;
using LPCVOID = const void *;
using LPDWORD = DWORD *;
using LPBOOL = BOOL *;

// UTF-16 code unit. Windows' WCHAR is a 16-bit wchar_t; on Linux wchar_t is
// 32 bits wide, so char16_t stands in.
using WCHAR = char16_t;
using CHAR = char;
using LPSTR = char *;
using LPCSTR = const char *;
using LPWSTR = WCHAR *;
using LPCWSTR = const WCHAR *;

using HANDLE = void *;
using HWND = void *;
using HINSTANCE = void *;

inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

inline const HANDLE INVALID_HANDLE_VALUE =
    reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;
inline constexpr DWORD ERROR_NOT_OWNER = 288;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;

// The calling thread's last error, as set by the layer's calls.
DWORD GetLastError();
void SetLastError(DWORD error);

#endif
