/*
 * Checks the hash and its hex form against known digests, reusing one hasher for every vector, so
 * each round also relies on finish starting afresh.
 */
#include "platform/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// The vectors of FIPS 180-2 and NIST's examples, whole and in pieces.
TEST(Sha256Test, GivesTheKnownDigestsInAnyPieces) {
  const std::pair<std::string, std::string_view> vectors[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  platform::Sha256 hash;
  for (const auto &[text, hex] : vectors) {
    hash.update(bytesOf(text));
    EXPECT_EQ(platform::hexOf(hash.finish()), hex) << text.size();
    // Pieces of odd lengths across the 64-byte blocks, an empty one too.
    for (std::size_t at = 0, piece = 1; at < text.size();
         at += piece, piece = piece * 3 + 1) {
      hash.update({});
      // Pieces grow as 1, 4, 13, 40, and substr cuts the last to what is left: the 56-character
      // text goes in as 1, 4, 13 and 38.
      hash.update(bytesOf(std::string_view(text).substr(at, piece)));
    }
    // The empty text skips the loop, so this digest comes from finish with no update before it.
    EXPECT_EQ(platform::hexOf(hash.finish()), hex) << text.size();
  }
}

} // namespace
