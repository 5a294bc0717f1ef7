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

// Fetches `address` (no cookies go to photo hosts) and writes the body to
// `folder` + "\" + picName made safe by toPathComponent. The body
// streams into a temporary file beside that path as it arrives (one piece
// of it in memory at a time) and the file is renamed into place only when
// the body is a whole photo: a 2xx status, an image type (a Content-Type
// image/..., or, when no type is given, the first bytes of a JPEG, PNG, GIF
// or WebP file), at least one byte, and exactly the bytes its Content-Length
// announced, with the transfer ended cleanly. Anything else (no response,
// an error status, an HTML page, an empty or cut-off body) writes nothing:
// an earlier file of that name stays as it was and the temporary file is
// removed; so it is when a stop unwinds the thread out of the transfer.
// True when the photo was written.
// Threads: any pool worker; each call touches only its own file.
bool savePhoto(std::string_view folder, std::string_view address,
               const PhotoEntry &entry);

} // namespace fotoloom
