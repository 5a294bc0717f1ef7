/*
 * Lists a folder, picks names by prefix and suffix, and deletes those files.
 */
#include "service/leftover_files.h"

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/file_queries.h"
#include "platform/file_system.h"

namespace fotoloom {

bool isLeftoverTemporary(std::string_view name) {
  // Strictly longer, so ".fotoloom-.tmp", with nothing in between, does not match.
  return name.size() > kTemporaryPrefix.size() + kTemporarySuffix.size() &&
         name.starts_with(kTemporaryPrefix) && name.ends_with(kTemporarySuffix);
}

int removeLeftoverTemporaries(std::u16string_view folder) {
  std::vector<std::u16string> names;
  platform::folderEntries(folder, names);
  int removed = 0;
  for (const std::u16string &name : names) {
    if (isLeftoverTemporary(platform::utf8Text(name))) {
      const std::u16string path = std::u16string(folder) + u"\\" + name;
      // DeleteFileW refuses directories, so one with a matching name stays and is not counted.
      removed += DeleteFileW(path.c_str()) ? 1 : 0;
    }
  }
  return removed;
}

} // namespace fotoloom
