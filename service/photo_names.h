// The file names of an album's photos: the service's own name (the photo's
// id, the default), or one a person can read, from the post.
//
// Threads: PhotoNamer one thread at a time (the download's name sequence
// holds its lock around it).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace fotoloom {

struct PhotoEntry;

enum class PhotoNaming : std::int32_t {
  id,   // the service's file name of the photo
  post, // "<YYYY-MM-DD> <caption>.<ext>" from the post
};

// The most characters of a caption a name keeps.
inline constexpr std::size_t kCaptionCharacters = 60;

// The caption as a name shows it: every run of white space (line ends and
// the ideographic space included) one space, none at either end, cut after
// kCaptionCharacters characters (a surrogate pair is one).
std::u16string nameCaption(std::u16string_view caption);

// The id name of a photo: the service's file name made safe.
std::u16string idPhotoName(const PhotoEntry &entry);

// Hands out the post names of one album's photos in the order asked for:
// equal names, told apart in any letter case (Windows' file systems fold
// it), get " (2)", " (3)" before the extension, so that the same album in
// the same order always gives the same names.
class PostPhotoNamer {
public:
  // The name of `entry`: its day (entry.date, when known) and its caption
  // (nameCaption) with picName's extension, made safe as one path
  // component; its id name when the caption is empty.
  std::u16string nameFor(const PhotoEntry &entry);

private:
  std::unordered_set<std::u16string> taken_; // folded names
};

} // namespace fotoloom
