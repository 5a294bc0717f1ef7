// std::filesystem paths to and from UTF-8 text, the same on every system:
// a path's narrow string is the system's code page on Windows, not UTF-8.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace fotoloom::cli {

inline std::filesystem::path pathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string utf8OfPath(const std::filesystem::path &path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

} // namespace fotoloom::cli
