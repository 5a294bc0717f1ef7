// The process's environment variables as UTF-8 text, whatever the system's
// own encoding of them.
//
// Threads: any thread, while no thread changes the environment.
#pragma once

#include <optional>
#include <string>

namespace platform {

// The value of `name` (ASCII) as UTF-8; nothing when it is not set. On
// Linux the bytes as set (UTF-8 by the locale's convention); on Windows the
// UTF-16 value converted, so that no text depends on the ANSI code page.
std::optional<std::string> environmentVariable(const char *name);

} // namespace platform
