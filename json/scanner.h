// The one-pass scanners that fill a root node from JSON text.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace fotoloom {

struct JsonNode;

// bareKeys is the scanner of parse: member names may be quoted or bare and
// are trimmed. classic is the scanner of create, parseW and merge: member
// names must be quoted.
enum class ScanVariant { bareKeys, classic };

// Status codes of a scan.
inline constexpr int kScanOk = 0;
inline constexpr int kScanAttachFailed = -1;
inline constexpr int kScanNoInput = -2;
inline constexpr int kScanNoMemory = -3;
inline constexpr int kScanNoName = -4;
inline constexpr int kScanUnbalanced = -5;
inline constexpr int kScanEmptySlot = -7;
inline constexpr int kScanColonInArray = -8;

// Scans `text` (up to its first NUL) into `root` in place: the root is
// emptied (keeping its kind) and filled from the outermost containers of the
// text; text around them is skipped. An empty text succeeds and leaves the
// root as it was. On any code but kScanOk the root is left empty. The caller
// must be the only one touching the tree of `root` meanwhile.
int scanInto(JsonNode *root, std::u16string_view text, bool decodeUnicode,
             ScanVariant variant);

namespace scanner_testing {

// Test hook: the mask of structural units among the 64 units at `block`
// (bit k for unit k) as each implementation on this machine computes it,
// the portable one first.
std::vector<std::uint64_t> structuralMasks(const char16_t *block);

} // namespace scanner_testing

} // namespace fotoloom
