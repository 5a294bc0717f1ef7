/*
 * Gives tests their folders and reads back what the code under test wrote. Names and paths pass
 * through char8_t strings, which std::filesystem takes as UTF-8 on both systems, whereas plain
 * char would mean the active code page on Windows.
 */
#include "testing/test_files.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace fotoloom::testing {

std::filesystem::path sourceFolder() {
  // A value set at run time goes before the folder compiled in.
  const char *source = std::getenv("FOTOLOOM_SOURCE_DIR");
  return source != nullptr ? source : FOTOLOOM_SOURCE_DIR_DEFAULT;
}

std::filesystem::path makeTempFolder(std::string_view prefix) {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937 random{std::random_device{}()};
  // Both bounds are included. The array has 36 characters and a final zero, so sizeof is 37 and
  // the last index 35.
  std::uniform_int_distribution<int> pick(0, sizeof kLetters - 2);
  std::error_code error;
  const auto parent = std::filesystem::temp_directory_path(error);
  // create_directory fails when the name exists, so a folder that another
  // process made meanwhile is never shared.
  for (int attempt = 0; !error && attempt < 100; ++attempt) {
    std::string name = std::string(prefix) + "-";
    for (int i = 0; i < 8; ++i)
      name += kLetters[pick(random)];
    const auto folder = parent / name;
    // An existing folder gives false without an error, and another name is tried. A real error
    // ends the loop and leads to the throw.
    if (std::filesystem::create_directory(folder, error)) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                   error);
      return folder;
    }
  }
  throw std::runtime_error("cannot make a folder for " + std::string(prefix));
}

std::filesystem::path utf8Path(std::string_view utf8) {
  return std::u8string(utf8.begin(), utf8.end());
}

std::string utf8Text(const std::filesystem::path &path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::set<std::string> filesIn(const std::filesystem::path &folder) {
  std::set<std::string> names;
  std::error_code error;
  // With an error code, a folder that cannot be opened gives an empty set instead of an exception.
  // Subfolders are listed by name but not entered.
  for (const auto &entry : std::filesystem::directory_iterator(folder, error)) {
    const std::u8string name = entry.path().filename().u8string();
    names.emplace(name.begin(), name.end());
  }
  return names;
}

std::string readFileBytes(const std::filesystem::path &path) {
  // Binary mode keeps "\r\n" as it is on Windows. A file that cannot be opened reads as empty.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace fotoloom::testing
