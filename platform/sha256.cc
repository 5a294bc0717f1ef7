/*
 * Spells a digest as lowercase hex, two characters per byte, high half first: 0xa7 becomes "a7".
 */
#include "platform/sha256.h"

namespace platform {

std::string hexOf(const Sha256::Digest &digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 0xF];
  }
  return hex;
}

} // namespace platform
