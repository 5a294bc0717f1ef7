// Making a text from the service usable as one folder or file name.
#pragma once

#include <string>
#include <string_view>

namespace fotoloom {

// Returns `text` (program text, CP936) made safe to be joined to a folder
// with "\" as one entry directly inside that folder: every character that
// Windows refuses in a name (the separators "\" and "/", control characters
// and <>:"|?*) becomes "_", and a text that then consists of dots and spaces
// only (such as "..") becomes "_" as a whole. Double-byte characters stay as
// they are, also when their second byte is "\" or "|". An empty text stays
// empty. Thread-safe: keeps no state.
std::string toPathComponent(std::string_view text);

} // namespace fotoloom
