// The helpers that turn a scanned token into a value: trimming,
// classification, the number check and conversions, and unescaping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/json_kind.h"

namespace fotoloom {

// Without carriage returns, line feeds, tabs and spaces at either end.
std::u16string_view trimToken(std::u16string_view token);

// "null" gives Null, "true" and "false" give Bool; a token that passes the
// number check gives Real when it holds a point, an exponent letter or a
// sign after the first position, else Integer; anything else gives Raw.
JsonKind classifyToken(std::u16string_view token);

// The lenient number check: a sign, digit or point first, then digits with
// at most one point, one exponent letter and one sign; units up to 32 are
// skipped. Empty fails.
bool passesNumberCheck(std::u16string_view token);

// The value of a token that passed the number check, read as digits
// accumulated in a double, divided by the power of ten of the fraction and
// scaled by pow(10, exponent). Stops at the first unit that does not fit.
double toReal(std::u16string_view token);

// The value of an integer token; stops at the first unit that does not fit.
// Digits beyond the signed 64-bit range saturate at its ends.
std::int64_t toInteger(std::u16string_view token);

// Resolves the escapes of `text` in place and answers the new length:
// \\ \/ \" lose their backslash, \b \t \n \r \f become the control unit and,
// with `decodeUnicode`, \u and four hexadecimal digits become that code
// unit. Anything else, a \u escape cut short by the end of the text or one
// whose four units are not all hexadecimal, stays as it stands.
std::size_t unescapeText(char16_t *text, std::size_t length,
                         bool decodeUnicode);

} // namespace fotoloom
