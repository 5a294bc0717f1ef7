// Conversion between program text (code page 936) and the store's UTF-16.
#pragma once

#include <string>
#include <string_view>

#include "json/json_document.h"
#include "json/node_text.h"

namespace fotoloom {

// Program text up to its first NUL as UTF-16 (code page 936 whatever the
// system's code page); empty when the conversion fails.
std::u16string toUtf16(std::string_view programText);

// UTF-16 up to its first NUL as program text; characters that code page 936
// cannot hold become the default character.
std::string fromUtf16(std::u16string_view text);

std::string fromUtf16(NodeText text);

// UTF-16 up to its first NUL as bytes followed by a two-byte terminator.
Utf16Bytes utf16Bytes(std::u16string_view text);
// A node's text (which holds no NUL) likewise.
Utf16Bytes utf16Bytes(NodeText text);

// Text cut at its first NUL, as the store sees every text it is given.
inline std::string_view untilNul(std::string_view text) {
  return text.substr(0, text.find('\0'));
}
std::u16string_view untilNul(std::u16string_view text);

} // namespace fotoloom
