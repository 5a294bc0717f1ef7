/*
 * Keeps one boolean in a small JSON file, which reading and saving both locate through
 * userChoicesPath().
 */
#include "app/user_choices.h"

#include <vector>

#include "platform/file_queries.h"
#include "platform/file_system.h"
#include "platform/state_files.h"
#include "json/json_document.h"

namespace fotoloom {
namespace {

constexpr std::string_view kSidecarsKey = "xmp_sidecars";

} // namespace

std::u16string userChoicesPath() {
  const std::u16string state = platform::userStateFolder();
  return state.empty() ? state : state + u"\\fotoloom\\choices.json";
}

bool sidecarsChosen() {
  std::vector<std::uint8_t> bytes;
  const std::u16string path = userChoicesPath();
  if (path.empty() || !platform::readWholeFile(path, bytes)) {
    return false;
  }
  JsonDocument choices;
  // The kind is checked before the value, so something other than a bool, such as 1, counts as not
  // chosen.
  return choices.parse(std::string(bytes.begin(), bytes.end()), true) &&
         choices.getType(kSidecarsKey) == static_cast<int>(JsonKind::Bool) &&
         choices.getBool(kSidecarsKey);
}

bool saveSidecarsChoice(bool chosen) {
  const std::u16string path = userChoicesPath();
  if (path.empty()) {
    return false;
  }
  const std::u16string state = platform::userStateFolder();
  // CreateDirectoryW makes one level at a time, so the parent comes first. An existing folder
  // reports failure too, hence the ignored results.
  CreateDirectoryW(state.c_str(), nullptr);
  CreateDirectoryW((state + u"\\fotoloom").c_str(), nullptr);
  // Nothing is read first: a save replaces the whole file and keeps no other key.
  JsonDocument choices;
  choices.create();
  choices.setBool(kSidecarsKey, chosen);
  const std::string text = choices.toJson();
  return platform::writeFileAtomically(
      path, {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()});
}

} // namespace fotoloom
