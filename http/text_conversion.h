// Conversions between program text (code page 936 by default), the UTF-16
// that WinHTTP takes and gives, and UTF-8 response bodies: the platform's
// conversions (platform/codepage.h) in the forms HttpRequest uses.
//
// Pure functions; any thread may call them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"

namespace fotoloom {

// UTF-16 of `text` as bytes (little-endian units) with a zero unit at the
// end. `length` receives the count of UTF-16 units without the terminator;
// for an empty text the result is empty and `length` is left as it was.
std::vector<std::uint8_t>
toWideText(std::string_view text, int &length,
           UINT codePage = platform::kProgramCodePage);

// Text from UTF-16 bytes; ends at the first zero unit, if any. An odd last
// byte is ignored.
std::string fromWideText(std::span<const std::uint8_t> wide,
                         UINT codePage = platform::kProgramCodePage);

// Text from a UTF-8 body; ends at the first zero byte, if any. Empty when
// nothing is convertible.
std::string utf8ToLocalText(std::span<const std::uint8_t> utf8,
                            UINT codePage = platform::kProgramCodePage);

} // namespace fotoloom
