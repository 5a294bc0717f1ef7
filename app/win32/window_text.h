// Program text (code page 936) to and from the UTF-16 that the W calls of
// the window take.
//
// Threads: any thread.
#pragma once

#include <string>
#include <string_view>

namespace fotoloom {

// UTF-16 from program text; bytes that are no character of 936 come out as
// the system converts them.
std::wstring windowText(std::string_view program);

// Program text from UTF-16; characters that 936 lacks come out as "?".
std::string programFromWindow(std::wstring_view wide);

// UTF-16 from UTF-8, for the literals of this folder's sources.
std::wstring windowTextFromUtf8(std::string_view utf8);

// UTF-8 from UTF-16, for what the program prints.
std::string utf8FromWindow(std::wstring_view wide);

} // namespace fotoloom
