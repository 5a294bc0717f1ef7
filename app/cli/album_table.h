// The album list in the terminal: the rows as the albums command numbers
// them, and a table whose columns line up in terminal cells.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "service/album_analysis.h"

namespace fotoloom::cli {

// The albums, then the liked photos: row N is album number N.
std::vector<AlbumRow> listedRows(const AnalysisOutcome &outcome);

// Columns of terminal cells of UTF-8 text: East Asian wide characters
// (three and four bytes) take two.
std::size_t cellWidth(std::string_view utf8Text);

// The lines of a table of UTF-8 cells, each column padded to its widest
// cell and two blanks; the last column is not padded.
std::vector<std::string>
tableLines(const std::vector<std::array<std::string, 4>> &rows);

} // namespace fotoloom::cli
