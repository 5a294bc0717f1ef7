// What a run of the command line left: its exit code and its two streams,
// as the command line's tests read them, in this process or in a child.
//
// Threads: a test's thread.
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace fotoloom::testing {

struct CommandOutput {
  int code = -1;
  std::string out;
  std::string err;

  // The lines on stderr (stdout), without their ends.
  std::vector<std::string> errLines() const { return linesOf(err); }
  std::vector<std::string> outLines() const { return linesOf(out); }

  static std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
      const auto end = text.find('\n', start);
      lines.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 1;
    }
    return lines;
  }
  // The lines on stderr that begin with `prefix` after the program's name.
  std::vector<std::string> errLinesOf(std::string_view prefix) const {
    std::vector<std::string> found;
    for (const std::string &line : errLines()) {
      if (line.starts_with("fotoloom-cli: " + std::string(prefix)))
        found.push_back(line);
    }
    return found;
  }
};

// Whether this run of a test has a secret store of its own
// (FOTOLOOM_SECRET_STORE=present), rather than none.
inline bool secretStorePresent() {
  const char *mode = std::getenv("FOTOLOOM_SECRET_STORE");
  return mode != nullptr && std::string_view(mode) == "present";
}

} // namespace fotoloom::testing
