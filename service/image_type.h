// Telling whether a photo host's reply holds a picture: by the first bytes
// of the body (whatever type it declares), which also tell its format and
// so its extension; whether a picture ended, by its last bytes.
//
// Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace fotoloom {

// Whether a Content-Type value names an image: "image/" and a subtype, in
// any case, blanks around it and parameters after ";" ignored.
bool isImageContentType(std::string_view contentType);

// How many first bytes hasImageSignature needs to tell every format.
inline constexpr std::size_t kImageSignatureBytes = 12;

enum class ImageFormat { none, jpeg, png, gif, webp };

// The format that `head`, the first bytes of a body (at most
// kImageSignatureBytes are looked at), begins as: a JPEG, PNG, GIF or WebP
// file's signature; none for anything else.
ImageFormat imageFormatOf(std::span<const std::uint8_t> head);

// Whether `head` begins as a JPEG, PNG, GIF or WebP file does.
bool hasImageSignature(std::span<const std::uint8_t> head);

// The usual extension of `format`, with its dot (".jpg"); empty for none.
std::u16string_view imageExtension(ImageFormat format);

// Whether `name` ends in ".jpg", ".jpeg", ".png", ".gif" or ".webp", in any
// case: a name that no system opens as anything but a picture.
bool hasImageExtension(std::u16string_view name);

// How many last bytes hasImageEnd looks at: a JPEG's or PNG's end marker may
// be followed by a few bytes of padding, never more than this.
inline constexpr std::size_t kImageTailBytes = 256;

// Whether a body of `length` bytes, beginning with `head` (as for
// hasImageSignature) and ending with `tail` (its last bytes, at most
// kImageTailBytes looked at), holds a picture that ended: a JPEG's last
// FFD9 marker or a PNG's IEND chunk within the tail, a GIF's last block
// terminator and trailer as its last two bytes, a WebP whose RIFF length
// covers exactly the body. A body of any other format has no end to check
// and passes.
bool hasImageEnd(std::span<const std::uint8_t> head,
                 std::span<const std::uint8_t> tail, std::uint64_t length);

} // namespace fotoloom
