// What a command-line program needs of the system: its words, whether it
// writes to a terminal, a terminal that shows UTF-8, and a private folder
// for files it hands to other programs.
//
// Any thread may call these; prepareTerminal and commandLineWords are meant
// for the start of main.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The program's arguments after its name, as UTF-8. On Windows they come
// from the wide command line, so they are whole whatever the system's code
// page; elsewhere they are argv as it is.
std::vector<std::string> commandLineWords(int argc, char **argv);

// True when `stream` writes to a terminal (on Windows: a console).
bool isTerminal(std::FILE *stream);

// Makes the terminal show the UTF-8 the program writes and the escape
// sequences of a progress line (Windows' console); nothing elsewhere, where
// terminals take UTF-8 already.
void prepareTerminal();

// Creates a new folder that only the user can enter, in the system's
// folder for temporary files, its name starting with `prefix`. Empty when
// none could be made.
std::filesystem::path makePrivateTempFolder(std::string_view prefix);

} // namespace platform
