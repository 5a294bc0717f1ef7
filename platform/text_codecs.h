// The conversion loops behind MultiByteToWideChar and WideCharToMultiByte:
// code page 936 and UTF-8 to and from UTF-16, with Windows' results for
// flags 0 (see codepage.h for what each gives on bad input).
//
// Each converter reads all of `in` and stores the first out.size() units of
// its result in `out`. It returns the length of the whole result, so an
// empty `out` asks for the size, and a result longer than out.size() did not
// fit (what fitted is stored). Nothing is allocated per call. Any thread may
// call them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace platform::codec {

std::size_t gbkToUtf16(std::span<const unsigned char> in,
                       std::span<char16_t> out);

// Each unit that code page 936 lacks becomes `defaultChar` (one byte, or
// two when it starts with a lead byte) and sets *usedDefault, when given.
std::size_t utf16ToGbk(std::span<const char16_t> in, std::span<char> out,
                       std::string_view defaultChar, bool *usedDefault);

std::size_t utf8ToUtf16(std::span<const unsigned char> in,
                        std::span<char16_t> out);

std::size_t utf16ToUtf8(std::span<const char16_t> in, std::span<char> out);

} // namespace platform::codec
