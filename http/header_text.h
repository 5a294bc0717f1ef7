// Small searches over program text and header blocks, ASCII case rules.
//
// Pure functions; any thread may call them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace fotoloom {

// Position of `needle` in `text` at or after `from`, ASCII letters compared
// without regard to case; npos when absent.
std::size_t findNoCase(std::string_view text, std::string_view needle,
                       std::size_t from = 0);

std::string lowerAscii(std::string_view text);

// Without the spaces and tabs at both ends, or at the front only.
std::string_view trimBlanks(std::string_view text);
std::string_view trimLeadingBlanks(std::string_view text);

} // namespace fotoloom
