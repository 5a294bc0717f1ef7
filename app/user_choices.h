// What the user chose in the window and the next start remembers: whether
// photos get XMP sidecars. One small JSON file per user,
// <user state folder>/fotoloom/choices.json ({"xmp_sidecars":true}).
//
// Threads: the user-interface thread (the handlers and the start).
#pragma once

#include <string>

namespace fotoloom {

// The file's wide program path; empty when the user has no state folder.
std::u16string userChoicesPath();

// Whether the sidecars were chosen; false when nothing was saved or the
// file cannot be read.
bool sidecarsChosen();

// Saves the choice; false when it could not be written.
bool saveSidecarsChoice(bool chosen);

} // namespace fotoloom
