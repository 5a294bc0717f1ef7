/*
 * Checks packed number tokens at two levels. The first tests call the packers directly, holding
 * the general and the fast one to identical bits and unpacking the result, then trying input that
 * must be refused. The last goes through a document, where a token must come back unchanged
 * whichever way it is stored.
 */
#include "json/node_text.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "json/json_document.h"

namespace fotoloom {
namespace {

std::string unpackedText(const PackedText &packed) {
  const NodeText text(packed);
  // The bytes lie inside the local view, so they are copied out before it ends.
  return std::string(reinterpret_cast<const char *>(text.bytes()), text.length);
}

TEST(PackedText, EveryUnitAtEveryPlaceRoundTrips) {
  const std::u16string alphabet = u"0123456789.eE+-";
  for (std::size_t length = 1; length <= kPackedUnits; ++length) {
    for (char16_t unit : alphabet) {
      for (std::size_t at = 0; at < length; ++at) {
        // The other units vary too, so that neighbours cannot mask a fault.
        std::u16string token;
        // As 7 and 15 share no factor, any 15 neighbouring places would draw all 15 units. For
        // length 3 the fill is "3.2".
        for (std::size_t i = 0; i < length; ++i)
          token += i == at ? unit : alphabet[(i * 7 + length) % 15];
        PackedText general;
        ASSERT_TRUE(packText(token.data(), token.size(), general));
        const PackedText plain = packPlainNumber(token);
        // Units 0 to 15 land in low and 16 to 23 in high. Equality also shows that the fast packer
        // cleared the codes past the token's end.
        EXPECT_EQ(plain.low, general.low);
        EXPECT_EQ(plain.high, general.high);
        EXPECT_EQ(unpackedText(general),
                  std::string(token.begin(), token.end()));
      }
    }
  }
}

TEST(PackedText, RefusesWhatDoesNotFit) {
  PackedText packed;
  // One unit over the limit, though every unit is in the alphabet.
  const std::u16string tooLong(kPackedUnits + 1, u'1');
  for (std::u16string_view text :
       std::initializer_list<std::u16string_view>{{},
                                                  tooLong,
                                                  u"1x",
                                                  u"1 ",
                                                  u"0X1",
                                                  u"\u0131",
                                                  u"1/2",
                                                  u"\u0030\u0100"})
    EXPECT_FALSE(packText(text.data(), text.size(), packed));
  // 0xB2 is '2' with the top bit set, and U+0131 above has the low byte of '1': cutting units down
  // to seven or eight bits would accept them.
  const unsigned char narrow[] = {'2', 0xB2};
  EXPECT_FALSE(packText(narrow, 2, packed));
}

// Every number keeps its token as its literal whether or not it is packed.
TEST(PackedText, NumbersKeepTheirTokens) {
  // The lengths straddle the limits: "12345678901234567890.123" has exactly 24 units and still
  // packs, while "123456789012345678901.1234" has 26 and does not.
  for (const char *token :
       {"0", "-0", "+7", "007", "123456789012345678", "1234567890123456789",
        "-65.613616999999977", "1e5", "1E+05", "-2.5e-3", ".5", "5.",
        "12345678901234567890.123", "123456789012345678901.1234",
        "-1.7976931348623157e+308", "4.9e-324"}) {
    SCOPED_TRACE(token);
    const std::string text =
        std::string("[") + token + ",{\"n\":" + token + "}]";
    JsonDocument d;
    ASSERT_TRUE(d.parse(text));
    EXPECT_EQ(d.getLiteral("[0]"), token);
    EXPECT_EQ(d.getLiteral("[1].n"), token);
    const std::u16string wide(text.begin(), text.end());
    // Parsing again into the same document replaces the narrow result with the UTF-16 one.
    ASSERT_TRUE(d.parseW(wide));
    EXPECT_EQ(d.getLiteral("[0]"), token);
    EXPECT_EQ(d.getLiteral("[1].n"), token);
    // The wide literal is expected as low byte then high byte, closed by a two-byte zero: "-0"
    // gives 2D 00 30 00 00 00.
    Utf16Bytes expected;
    for (const char *c = token; *c != 0; ++c)
      expected.insert(expected.end(), {static_cast<std::uint8_t>(*c), 0});
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(d.getLiteralW(u"[1].n"), expected);
  }
  // Numbers set afterwards take their own text forms.
  JsonDocument d;
  ASSERT_TRUE(d.parse("{\"a\":1.25e3}"));
  ASSERT_TRUE(d.setReal("a", 0.1));
  EXPECT_EQ(d.getLiteral("a"), "0.1");
  ASSERT_TRUE(d.setInteger("a", -1234567890123));
  EXPECT_EQ(d.getLiteral("a"), "-1234567890123");
  // Text made only of digits must stay a string, so it is written with quotes.
  ASSERT_TRUE(d.setString("a", "12"));
  EXPECT_EQ(d.getString("a"), "12");
  EXPECT_EQ(d.toJson(), "{\"a\":\"12\"}");
}

} // namespace
} // namespace fotoloom
