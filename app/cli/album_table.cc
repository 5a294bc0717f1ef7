/*
 * Turns an analysis outcome into rows and lays out text cells as aligned lines. tableLines
 * measures with cellWidth twice, first for the column widths and then for the padding, so both
 * passes agree on what a cell occupies.
 */
#include "app/cli/album_table.h"

#include <algorithm>

namespace fotoloom::cli {

std::vector<AlbumRow> listedRows(const AnalysisOutcome &outcome) {
  std::vector<AlbumRow> rows = outcome.albums;
  // Last, so that n albums keep the numbers 1 to n and the liked photos get n + 1.
  rows.push_back(outcome.liked);
  return rows;
}

std::size_t cellWidth(std::string_view utf8Text) {
  std::size_t cells = 0;
  for (std::size_t i = 0; i < utf8Text.size();) {
    const auto lead = static_cast<unsigned char>(utf8Text[i]);
    // The lead byte alone gives the length; a stray continuation byte counts as one, so the loop
    // still advances. "相册" is six bytes and four cells.
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 1;
    cells += length >= 3 ? 2 : 1;
    i += length;
  }
  return cells;
}

std::vector<std::string>
tableLines(const std::vector<std::array<std::string, 4>> &rows) {
  std::array<std::size_t, 4> widths{};
  for (const auto &row : rows) {
    for (std::size_t i = 0; i < widths.size(); ++i)
      widths[i] = std::max(widths[i], cellWidth(row[i]));
  }
  std::vector<std::string> lines;
  for (const auto &row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size()) {
        // Counts cells, not bytes: in a column 8 wide, a cell of 4 gets 6 blanks.
        for (std::size_t width = cellWidth(row[i]); width < widths[i] + 2;
             ++width)
          line += ' ';
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

} // namespace fotoloom::cli
