// The name a photo is saved under in its album folder: the service's name
// made safe, with an image extension at its end so that opening the file
// can only show a picture.
//
// Pure functions; any thread may call them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service/image_type.h"

namespace fotoloom {

// `picName` made safe by toPathComponentW; when that does not end in an
// image extension (hasImageExtension), `format`'s extension is appended
// ("run.exe" holding a JPEG is saved as "run.exe.jpg"), so an ordinary name
// ("a.jpg", "a.JPEG", "a.png") stays as it is whatever its bytes hold.
std::u16string photoFileName(std::u16string_view picName, ImageFormat format);

// Every name photoFileName may give `picName`, whatever its format: the one
// name when it keeps its own, else one per format. A rerun looks for the
// photo under these before it asks for its bytes.
std::vector<std::u16string> photoFileNames(std::u16string_view picName);

} // namespace fotoloom
