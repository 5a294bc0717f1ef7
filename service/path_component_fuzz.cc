// Arbitrary texts through toPathComponent, with the file system's own
// conversion as the oracle: the name, joined between two folders and
// converted as every file operation converts a program path, is exactly
// one entry of the folder: no separator in it, not "." or "..", not empty.
// Only an empty text gives an empty name; the wide form, given the same
// bytes as UTF-16 units, keeps the same promise, and no bidirectional or
// invisible format mark is left in its name.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "service/path_component.h"

namespace {

void check(bool condition) {
  if (!condition)
    __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data,
                                      std::size_t size) {
  if (size > 4096)
    return 0;
  const std::string text(reinterpret_cast<const char *>(data), size);
  const std::string name = fotoloom::toPathComponent(text);
  if (text.empty()) {
    check(name.empty());
    return 0;
  }
  const std::string path = platform::hostPath("d\\" + name + "\\z");
  check(path.size() > 4 && path.starts_with("d/") && path.ends_with("/z"));
  const std::string entry = path.substr(2, path.size() - 4);
  check(!entry.empty() && entry.find('/') == std::string::npos &&
        entry != "." && entry != "..");
  // At the end of a path, too, it is that same entry.
  check(platform::hostPath("d\\" + name) == "d/" + entry);

  // The same bytes read as UTF-16 units, through the wide form.
  std::u16string wide(size / 2, u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i)
    wide[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  const std::u16string wideName = fotoloom::toPathComponentW(wide);
  check(wide.empty() == wideName.empty());
  if (!wide.empty()) {
    const std::string widePath = platform::hostPath(u"d\\" + wideName + u"\\z");
    check(widePath.size() > 4 && widePath.starts_with("d/") &&
          widePath.ends_with("/z"));
    const std::string wideEntry = widePath.substr(2, widePath.size() - 4);
    check(!wideEntry.empty() && wideEntry.find('/') == std::string::npos &&
          wideEntry != "." && wideEntry != "..");
    for (const char16_t unit : wideName)
      check(unit != 0x200E && unit != 0x200F &&
            (unit < 0x202A || unit > 0x202E) &&
            (unit < 0x2066 || unit > 0x2069));
  }
  return 0;
}
