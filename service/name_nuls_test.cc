/*
 * Checks the rewriting of NUL escapes on its own, then follows one rewritten name through the JSON
 * parser into a file name and a photo address.
 */
#include "service/name_nuls.h"

#include <gtest/gtest.h>

#include <string>

#include "service/album_addresses.h"
#include "service/json_wide_text.h"
#include "service/path_component.h"
#include "json/json_document.h"

namespace fotoloom {
namespace {

TEST(NameNulsTest, OnlyRealEscapesChange) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {R"({"n": "a\u0000b"})", R"({"n": "a\ufdd0b"})"},
      {R"(["\u0000\u0000", "x\u0000"])", R"(["\ufdd0\ufdd0", "x\ufdd0"])"},
      // An escaped backslash, then text.
      {R"(["a\\u0000b"])", R"(["a\\u0000b"])"},
      // An escaped backslash, then an escape.
      {R"(["a\\\u0000b"])", R"(["a\\\ufdd0b"])"},
      {R"(["\u00001", "\u0100", "\n\u000"])",
       R"(["\ufdd01", "\u0100", "\n\u000"])"},
      // The stand-in itself never comes from a reply.
      {R"(["\uFDD0\u0000", "\\ufdd0"])", R"(["\ufffd\ufdd0", "\\ufdd0"])"},
      {"", ""},
  };
  for (const Case &c : cases) {
    std::string json = c.in;
    keepNulsInNames(json);
    EXPECT_EQ(json, c.out) << c.in;
  }
}

TEST(NameNulsTest, ANameWithANulKeepsItsAddressAndMapsInItsFileName) {
  std::string json = R"({"pic_name": "a\u0000b.jpg"})";
  // Must run before parse, which would otherwise end the name at the NUL and leave "a".
  keepNulsInNames(json);
  JsonDocument reply;
  reply.parse(json, true);
  const std::u16string name = wideStringAt(reply, "pic_name");
  EXPECT_EQ(name, u"a\uFDD0b.jpg");
  // The same character becomes "_" on disk but goes back to the host as %00.
  EXPECT_EQ(toPathComponentW(name), u"a_b.jpg");
  EXPECT_EQ(photoAddress("https://p.test", "large", name),
            "https://p.test/large/a%00b.jpg");
}

} // namespace
} // namespace fotoloom
