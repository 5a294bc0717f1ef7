// Renaming a file within its folder without replacing another, so that a
// backup's photos can take new names in place. Wide program paths as in
// file_system.h.
//
// Errors: false with the last error: ERROR_ALREADY_EXISTS when `to` exists
// (nothing changes), else as file_system.h lists.
//
// May be called from any thread.
#pragma once

#include <string_view>

namespace platform {

bool renameFileNoReplace(std::u16string_view from, std::u16string_view to);

} // namespace platform
