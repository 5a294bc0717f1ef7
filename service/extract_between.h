// Cutting a piece out of a text between two markers: the JSON inside a
// callback-wrapped reply, or a value that a page's script assigns.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fotoloom {

// Returns the first piece of `text` that lies between `startMarker` and the
// next `endMarker`, or an empty text when there is none. `matches` is emptied
// and then receives every piece found, in order; with `allMatches` false the
// search stops after the first piece, with true it goes on after each piece's
// end marker. When a second start marker stands between a start marker and
// its end marker, the piece begins after that second one (only one such
// later start marker is looked at).
//
// Texts are program text (CP936) and are compared byte for byte, case
// sensitive; a marker is never matched at the second byte of a double-byte
// character. An empty marker counts as found at the beginning of the text.
// A start marker without an end marker after it ends the search.
// Thread-safe: keeps no state.
std::string extractBetween(std::string_view text, std::string_view startMarker,
                           std::string_view endMarker,
                           std::vector<std::string> &matches, bool allMatches);

// The first piece only, as every caller in the service client uses it.
std::string extractBetween(std::string_view text, std::string_view startMarker,
                           std::string_view endMarker);

// The first piece, read by the same rule on UTF-16 text, so that a value
// keeps the characters that the code page lacks (an emoji in a nickname).
std::u16string extractBetweenW(std::u16string_view text,
                               std::u16string_view startMarker,
                               std::u16string_view endMarker);

} // namespace fotoloom
