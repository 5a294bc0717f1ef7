// A QR code (or any two-tone picture) as lines of text for a terminal.
#pragma once

#include <string>
#include <vector>

#include "app/cli/picture_pixels.h"

namespace fotoloom {

// The picture as UTF-8 lines of Unicode half blocks: the picture's cells
// (its modules, found from the shortest run of one tone) two rows to a
// line, with a quiet zone of two cells around. Light cells are drawn as
// blocks, so that on the usual dark terminal the code shows dark on light.
// Cells are never smaller than one pixel; a picture with more than 120 cells
// a side is scaled down to 120. No lines for a picture without a dark pixel.
//
// Threads: any thread.
std::vector<std::string> halfBlockLines(const DarkPixels &pixels);

} // namespace fotoloom
