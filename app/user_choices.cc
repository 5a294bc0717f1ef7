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

std::string userChoicesPath() {
  const std::string state = platform::userStateFolder();
  return state.empty() ? state : state + "\\fotoloom\\choices.json";
}

bool sidecarsChosen() {
  std::vector<std::uint8_t> bytes;
  const std::string path = userChoicesPath();
  if (path.empty() || !platform::readWholeFile(path, bytes)) {
    return false;
  }
  JsonDocument choices;
  return choices.parse(std::string(bytes.begin(), bytes.end()), true) &&
         choices.getType(kSidecarsKey) == static_cast<int>(JsonKind::Bool) &&
         choices.getBool(kSidecarsKey);
}

bool saveSidecarsChoice(bool chosen) {
  const std::string path = userChoicesPath();
  if (path.empty()) {
    return false;
  }
  const std::string state = platform::userStateFolder();
  CreateDirectoryA(state.c_str(), nullptr);
  CreateDirectoryA((state + "\\fotoloom").c_str(), nullptr);
  JsonDocument choices;
  choices.create();
  choices.setBool(kSidecarsKey, chosen);
  const std::string text = choices.toJson();
  return platform::writeFileAtomically(
      path, {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()});
}

} // namespace fotoloom
