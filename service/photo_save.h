// Fetching one photo and saving it into the album's folder.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.h"
#include "service/resilient_fetch.h"

namespace fotoloom {

// One photo of a page reply.
struct PhotoEntry {
  std::u16string picName; // the service's file name, whole
  std::string picHost;    // the start of the photo's address, up to the host
  std::u16string caption; // the post's text; the save does not use it
  // When the photo was posted (Unix seconds): its own date, else its
  // album's; the save does not use it.
  std::optional<std::int64_t> date;
  // The saved file's name, one safe path component; empty: picName made
  // safe by toPathComponentW.
  std::u16string fileName;
};

// How the photo is asked for.
struct PhotoRequestOptions {
  std::string_view referer; // sent as Referer when not empty (photo hosts
                            // refuse some requests without one)
  DWORD stallMs = 0; // a transfer without a byte for this long is given up;
                     // 0: the HTTP layer's default
};

// How one try went. `outcome` is what the retry loop reads: the status of
// the response, or status 0 with the error when no whole response came (a
// transfer that failed or stalled, a body shorter than its Content-Length
// or a picture without its end: kErrorBodyCutShort). A 2xx whose body is no
// photo, or that could not be written, keeps its status: trying again would not
// help.
struct PhotoSaveResult {
  AttemptOutcome outcome;
  bool saved = false;
  std::uint64_t bytes = 0; // of the saved file
  std::string sha256;      // of the saved file's bytes, lowercase hex
  bool notImage = false;   // a 2xx that is no photo (an HTML page, ...)
  DWORD writeError = 0;    // nonzero: the file could not be written
  std::u16string fileName; // in the folder, as photoFileName made it
};

// One try: fetches `address` (no cookies go to photo hosts) and writes the
// body to `folder` (a wide program path) + "\" + photoFileName(the entry's
// fileName, or else its picName, the body's format), so the file bears the
// name whole and ends in an image extension. The body streams into a temporary
// file beside that path as it arrives (one piece of it in memory at a time; the
// first few bytes wait until they tell the format) and the file is renamed into
// place only when the body is a whole photo: a 2xx status, no Content-Type
// other than image/..., the first bytes of a JPEG, PNG, GIF or WebP file
// whatever the type says, exactly the bytes its Content-Length announced, with
// the transfer ended cleanly, and ending as a picture of its format ends
// (hasImageEnd). A 2xx body that is no picture is notImage. Anything else
// (no response, an error status, an empty or cut-off body) writes nothing:
// an earlier file of that name stays as it was and the temporary file is
// removed; so it is when a stop unwinds the thread out of the transfer.
// Threads: any pool worker; each call touches only its own file.
PhotoSaveResult savePhoto(std::u16string_view folder, std::string_view address,
                          const PhotoEntry &entry,
                          const PhotoRequestOptions &options = {});

} // namespace fotoloom
