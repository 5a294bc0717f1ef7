#include "platform/state_files.h"

namespace platform {

// One open, one write, one close: the same on every system.
bool appendToFile(std::string_view path, std::span<const std::uint8_t> bytes) {
  AppendingFile file;
  return file.open(path) && file.append(bytes) && file.close();
}

bool appendToFile(std::u16string_view path,
                  std::span<const std::uint8_t> bytes) {
  AppendingFile file;
  return file.open(path) && file.append(bytes) && file.close();
}

} // namespace platform
