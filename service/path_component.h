// Making a text from the service usable as one folder or file name, and
// the names of a list of folders distinct.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// The same for UTF-16 text, with "_" for the same characters and for the
// bidirectional and invisible format characters (U+200E, U+200F,
// U+202A-U+202E, U+2066-U+2069), which would make a name show as another
// one: everything else stays, also characters that code page 936 lacks, so that
// names differing only in those stay different names. Beyond that, so that a
// backup reads the same on every system and nothing it holds is mistaken
// for the program's own files:
// - a name that Windows reserves for a device (CON, PRN, AUX, NUL, COM1-9,
//   LPT1-9, with any extension) and a name of the program's own files in an
//   album folder (".fotoloom-" at the start, 下载失败.txt), in any case,
//   get "_" in front;
// - a name longer than one entry may be on this system (255 bytes of UTF-8
//   on Linux, 255 UTF-16 units on Windows) is cut on a character boundary,
//   keeping a short extension.
std::u16string toPathComponentW(std::u16string_view text);

// `component` (made by toPathComponentW) cut as far as needed for
// `suffix` to follow it within one entry, then `suffix`.
std::u16string withSuffixW(std::u16string_view component,
                           std::u16string_view suffix);

// `names` (made by toPathComponentW) made distinct, in list order: the
// first of equal names, and every name that is no other's, stays; each
// later one gets " (2)", " (3)" and so on, the lowest number that gives a
// name no other has. The same list always gives the same names.
std::vector<std::u16string>
distinctComponentsW(std::vector<std::u16string> names);

} // namespace fotoloom
