/*
 * Turns a two-tone picture into text in three steps: it finds the box around the dark pixels,
 * takes the width of one cell from the shortest run of equal pixels in that box, then samples one
 * pixel for each cell. Two rows of samples make one line of half blocks. No state is kept between
 * calls.
 */
#include "app/cli/qr_drawing.h"

#include <algorithm>
#include <optional>

namespace fotoloom {
namespace {

constexpr int kQuietCells = 2;
constexpr int kMostCells = 120;

struct Box {
  int left, top, right, bottom; // right and bottom exclusive
};

std::optional<Box> darkBox(const DarkPixels &pixels) {
  // The box starts inside out, so the first dark pixel sets all four sides. Without one, right
  // stays 0 and the test after the loops reports no box.
  Box box{pixels.width, pixels.height, 0, 0};
  for (int y = 0; y < pixels.height; ++y) {
    for (int x = 0; x < pixels.width; ++x) {
      if (!pixels.at(x, y))
        continue;
      box.left = std::min(box.left, x);
      box.top = std::min(box.top, y);
      box.right = std::max(box.right, x + 1);
      box.bottom = std::max(box.bottom, y + 1);
    }
  }
  if (box.right <= box.left)
    return std::nullopt;
  return box;
}

// The shortest run of one tone inside the box, along rows: a module's width.
int shortestRun(const DarkPixels &pixels, const Box &box) {
  int shortest = box.right - box.left;
  for (int y = box.top; y < box.bottom; ++y) {
    int run = 1;
    for (int x = box.left + 1; x < box.right; ++x) {
      if (pixels.at(x, y) == pixels.at(x - 1, y)) {
        ++run;
        continue;
      }
      // A run counts only when a change of tone ends it, so the run that reaches the right edge is
      // left out.
      shortest = std::min(shortest, run);
      run = 1;
    }
  }
  return std::max(shortest, 1);
}

} // namespace

std::vector<std::string> halfBlockLines(const DarkPixels &pixels) {
  const std::optional<Box> found = darkBox(pixels);
  if (!found)
    return {};
  const Box box = *found;
  const int width = box.right - box.left;
  const int height = box.bottom - box.top;
  double cell = shortestRun(pixels, box);
  // A box 210 pixels wide with runs of 10 gives 21 columns. One 500 wide with runs of 2 would give
  // 250, so the cell grows to 500/120, about 4.17 pixels, and 120 columns remain.
  cell = std::max(cell, std::max(width, height) / double(kMostCells));
  const int columns = std::max(1, static_cast<int>(width / cell + 0.5));
  const int rows = std::max(1, static_cast<int>(height / cell + 0.5));

  // Each cell is read at its centre; the quiet zone is light.
  const auto dark = [&](int column, int row) {
    column -= kQuietCells;
    row -= kQuietCells;
    if (column < 0 || row < 0 || column >= columns || row >= rows)
      return false;
    // Rounding can put the last centre outside: 25 pixels in cells of 10 make 3 columns, and the
    // third centre is at 25, one past the last pixel.
    const int x = std::min(box.right - 1,
                           box.left + static_cast<int>((column + 0.5) * cell));
    const int y = std::min(box.bottom - 1,
                           box.top + static_cast<int>((row + 0.5) * cell));
    return pixels.at(x, y);
  };
  const int allColumns = columns + 2 * kQuietCells;
  const int allRows = rows + 2 * kQuietCells;
  std::vector<std::string> lines;
  for (int row = 0; row < allRows; row += 2) {
    std::string line;
    for (int column = 0; column < allColumns; ++column) {
      const bool topLight = !dark(column, row);
      // With an odd number of rows the last line has no lower row, and its lower half stays blank.
      const bool bottomLight = row + 1 < allRows && !dark(column, row + 1);
      if (topLight && bottomLight)
        line += "\u2588";
      else if (topLight)
        line += "\u2580";
      else if (bottomLight)
        line += "\u2584";
      else
        line += ' ';
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

} // namespace fotoloom
