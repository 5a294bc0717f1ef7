// Telling whether a photo host's reply holds a picture: by its declared
// type, or by the first bytes of the body when no type is declared.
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

// Whether `head`, the first bytes of a body (at most kImageSignatureBytes
// are looked at), begins as a JPEG, PNG, GIF or WebP file does.
bool hasImageSignature(std::span<const std::uint8_t> head);

} // namespace fotoloom
