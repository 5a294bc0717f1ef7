// The temporary files that a killed run leaves in an album folder. Atomic
// writes (platform::writeFileAtomically) write beside their target under
// ".fotoloom-<process>-<number>.tmp" and rename the file into place; a
// process that ends between the two leaves that file behind.
//
// Threads: any thread; removing must happen before anything writes in the
// folder again, since a write under way looks the same.
#pragma once

#include <string>
#include <string_view>

namespace fotoloom {

// What every such name begins and ends with.
inline constexpr std::string_view kTemporaryPrefix = ".fotoloom-";
inline constexpr std::string_view kTemporarySuffix = ".tmp";

// True for a name of that pattern (anything between prefix and suffix).
bool isLeftoverTemporary(std::string_view name);

// Deletes the files of that pattern directly in `folder` (a wide program
// path, so that a folder of any name is reached);
// answers how many were deleted. A folder that cannot be read deletes
// nothing.
int removeLeftoverTemporaries(std::u16string_view folder);

} // namespace fotoloom
