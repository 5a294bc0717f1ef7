// Making a text from the service usable as one folder or file name.
#pragma once

#include <string>
#include <string_view>

namespace fotoloom {

// Returns `text` (program text, CP936) made safe to be joined to a folder
// with "\" as one entry directly inside that folder: every character that
// Windows refuses in a name (the separators "\" and "/", control characters
// and <>:"|?*) becomes "_", and a text that then consists of dots and spaces
// only (such as "..") becomes "_" as a whole. The text is read as the
// code-page conversion reads it: a lead byte followed by a trail byte is one
// character and stays, also when its second byte is "\" or "|"; a lead
// byte that has no trail byte after it (the conversion's "?") becomes "_",
// and the byte after it is a character of its own. An empty text stays
// empty. Thread-safe: keeps no state.
std::string toPathComponent(std::string_view text);

// The same for UTF-16 text, with "_" for the same characters: everything
// else stays, also characters that code page 936 lacks, so that names
// differing only in those stay different names.
std::u16string toPathComponentW(std::u16string_view text);

} // namespace fotoloom
