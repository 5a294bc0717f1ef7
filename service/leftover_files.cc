#include "service/leftover_files.h"

#include <string>
#include <vector>

#include "platform/file_queries.h"
#include "platform/file_system.h"

namespace fotoloom {

bool isLeftoverTemporary(std::string_view name) {
  return name.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() &&
         name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix);
}

int removeLeftoverTemporaries(std::string_view folder) {
  std::vector<std::string> names;
  platform::folderEntries(folder, names);
  int removed = 0;
  for (const std::string &name : names) {
    if (isLeftoverTemporary(name)) {
      const std::string path = std::string(folder) + "\\" + name;
      removed += DeleteFileA(path.c_str()) ? 1 : 0;
    }
  }
  return removed;
}

} // namespace fotoloom
