#include "service/photo_name.h"

#include "service/path_component.h"

namespace fotoloom {

std::u16string photoFileName(std::u16string_view picName, ImageFormat format) {
  std::u16string name = toPathComponentW(picName);
  if (hasImageExtension(name)) {
    return name;
  }
  // Made safe again, so that a name that the extension makes too long is
  // cut before it, not through it.
  name += imageExtension(format);
  return toPathComponentW(name);
}

std::vector<std::u16string> photoFileNames(std::u16string_view picName) {
  const std::u16string own = toPathComponentW(picName);
  if (hasImageExtension(own)) {
    return {own};
  }
  std::vector<std::u16string> names;
  for (const ImageFormat format : {ImageFormat::jpeg, ImageFormat::png,
                                   ImageFormat::gif, ImageFormat::webp}) {
    names.push_back(photoFileName(picName, format));
  }
  return names;
}

} // namespace fotoloom
