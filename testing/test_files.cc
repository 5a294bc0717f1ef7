#include "testing/test_files.h"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace fotoloom::testing {

std::filesystem::path sourceFolder() {
  const char *source = std::getenv("FOTOLOOM_SOURCE_DIR");
  return source != nullptr ? source : FOTOLOOM_SOURCE_DIR_DEFAULT;
}

std::filesystem::path makeTempFolder(std::string_view prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() /
                         (std::string(prefix) + "-XXXXXX"))
                            .string();
  if (mkdtemp(pattern.data()) == nullptr) {
    throw std::runtime_error("cannot make a folder like " + pattern);
  }
  return pattern;
}

std::set<std::string> filesIn(const std::filesystem::path &folder) {
  std::set<std::string> names;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

std::string readFileBytes(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace fotoloom::testing
