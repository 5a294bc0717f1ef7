// A generated album listing of the photo host's shape: string ids, escaped
// URLs and Chinese captions written as \u escapes. Generated at run time so
// that no large file sits in the repository.
#pragma once

#include <cstddef>
#include <string>

namespace fotoloom::bench {

// Deterministic: the same size always gives the same text, at least
// `minimumBytes` long.
std::string albumListing(std::size_t minimumBytes);

} // namespace fotoloom::bench
