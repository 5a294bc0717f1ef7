// NULs inside the names of a photo list. The document store ends each text
// at its first NUL, so `a\u0000b.jpg` would be read as `a` and saved under
// a name another photo may have. Such a NUL lives in the program as
// kNulInName instead, a noncharacter (Unicode keeps those for a program's
// own use): the photo's address sends it as %00 again, and a file name maps
// it as it maps every character that no name may hold.
//
// Threads: any.
#pragma once

#include <string>

namespace fotoloom {

inline constexpr char16_t kNulInName = u'\uFDD0';

// Turns every `\u0000` escape of a JSON text into one of kNulInName, after
// turning the escapes of kNulInName itself into U+FFFD (a reply has no
// business with a noncharacter), so that the two never meet. An escaped
// backslash followed by `u0000` is text, not an escape, and stays.
void keepNulsInNames(std::string &json);

} // namespace fotoloom
