// Fetching one photo and saving it into the album's folder.
#pragma once

#include <string>
#include <string_view>

namespace fotoloom {

// One photo of a page reply.
struct PhotoEntry {
  std::string picName; // the service's file name; the saved file's name
  std::string picHost; // the start of the photo's address, up to the host
  std::string caption; // carried along; the save does not use it
};

// Fetches `address` (no cookies go to photo hosts) and writes the bytes to
// albumFolder + "\" + picName made safe by toPathComponent. The file is
// written under a temporary name and renamed into place, so it holds either
// its earlier content or the whole new photo. A fetch that fails (no
// response, a status other than 2xx, or fewer bytes than announced) writes
// nothing and leaves an earlier file of that name as it was. True when the
// photo was written.
// Threads: any pool worker; each call touches only its own file.
bool savePhoto(std::string_view address, const PhotoEntry &entry);

} // namespace fotoloom
