// Files and folders for tests: the source tree, fresh temporary folders,
// listings and whole-file reads.
//
// Threads: any thread.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace fotoloom::testing {

// The source tree: FOTOLOOM_SOURCE_DIR when set, else the tree this build
// came from.
std::filesystem::path sourceFolder();

// A new empty folder under the system's temporary folder, named `prefix`
// and a unique ending; throws std::runtime_error when none can be made.
std::filesystem::path makeTempFolder(std::string_view prefix);

// The path named by UTF-8 text. A narrow path is read in the system's
// code page, which on Windows is not UTF-8.
std::filesystem::path utf8Path(std::string_view utf8);

// The UTF-8 text of `path`, the inverse of utf8Path.
std::string utf8Text(const std::filesystem::path &path);

// The names of the entries directly in `folder` (UTF-8); empty when it
// cannot be read.
std::set<std::string> filesIn(const std::filesystem::path &folder);

// The bytes of a file; empty when it cannot be read.
std::string readFileBytes(const std::filesystem::path &path);

} // namespace fotoloom::testing
