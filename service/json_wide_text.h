// Texts of a JsonDocument read whole: the names that go into addresses,
// folders, files and the list view, which code page 936 may not hold.
//
// Threads: as JsonDocument's const reads.
#pragma once

#include <string>
#include <string_view>

#include "json/json_document.h"

namespace fotoloom {

// The string at `path` (program text, as the document's paths are) as
// UTF-16, every character kept; empty when there is no string there.
std::u16string wideStringAt(const JsonDocument &document,
                            std::string_view path);

} // namespace fotoloom
