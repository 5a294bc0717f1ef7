#include "service/reply_nuls.h"

#include <gtest/gtest.h>

#include <string>

#include "service/json_wide_text.h"
#include "service/path_component.h"
#include "json/json_document.h"

namespace fotoloom {
namespace {

TEST(ReplyNulsTest, OnlyRealEscapesOfNulChange) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {R"({"n": "a\u0000b"})", R"({"n": "a\u0001b"})"},
      {R"(["\u0000\u0000", "x\u0000"])", R"(["\u0001\u0001", "x\u0001"])"},
      // An escaped backslash, then text.
      {R"(["a\\u0000b"])", R"(["a\\u0000b"])"},
      // An escaped backslash, then an escape.
      {R"(["a\\\u0000b"])", R"(["a\\\u0001b"])"},
      {R"(["\u00001", "\u0100"])", R"(["\u00011", "\u0100"])"},
      {"", ""},
  };
  for (const Case &c : cases) {
    std::string json = c.in;
    keepTextsPastNul(json);
    EXPECT_EQ(json, c.out) << c.in;
  }
}

TEST(ReplyNulsTest, ANameWithANulIsKeptWholeAndMappedLikeOne) {
  std::string json = R"({"pic_name": "a\u0000b.jpg"})";
  keepTextsPastNul(json);
  JsonDocument reply;
  reply.parse(json, true);
  const std::u16string name = wideStringAt(reply, "pic_name");
  EXPECT_EQ(name.size(), 7u);
  EXPECT_EQ(toPathComponentW(name), u"a_b.jpg");
}

} // namespace
} // namespace fotoloom
