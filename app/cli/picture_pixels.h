// The dark and light pixels of a picture, for drawing it where only text
// goes (a terminal).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace fotoloom {

struct DarkPixels {
  int width = 0;
  int height = 0;
  std::vector<bool> dark; // row by row; transparent counts as light

  bool at(int x, int y) const {
    return dark[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)];
  }
};

// Decodes `image` (what platform::decodeImage reads) into dark pixels,
// those darker than mid grey. Nothing for empty or undecodable bytes.
//
// Threads: any thread.
std::optional<DarkPixels> decodeDarkPixels(std::span<const std::uint8_t> image);

} // namespace fotoloom
