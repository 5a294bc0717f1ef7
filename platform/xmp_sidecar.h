// XMP sidecars: a photo's story beside it as "<photo file>.xmp", the
// naming darktable and digiKam read, written with exiv2's XMP toolkit on
// Linux. Debian's mingw-w64 has no exiv2, so the Windows build writes none
// (available() says so and the front ends offer nothing).
//
// Threads: any thread; the toolkit's calls are serialized inside.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// What a sidecar holds; UTF-8. Empty fields are left out.
struct PhotoStory {
  std::string caption; // dc:description (x-default)
  std::string creator; // dc:creator
  std::string album; // dc:subject "微博" and the album; lr:hierarchicalSubject
                     // "微博|<album>"
  std::string dateTime; // photoshop:DateCreated and xmp:CreateDate, ISO 8601
  std::string source;   // dc:source: the photo's address
};

// Whether this build writes sidecars at all.
bool xmpSidecarsAvailable();

// Writes the sidecar of the photo `photoPath` (a wide program path) as
// `photoPath` + ".xmp", replacing an earlier one in one step. False (with
// the last error; ERROR_NOT_SUPPORTED where unavailable) when it could not
// be made or written.
bool writeXmpSidecar(std::u16string_view photoPath, const PhotoStory &story);

// The sidecar's path of a photo's.
std::u16string xmpSidecarPath(std::u16string_view photoPath);

} // namespace platform
