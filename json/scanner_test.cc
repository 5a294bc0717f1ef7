#include "json/scanner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "json/json_node.h"
#include "json/serializer.h"

namespace fotoloom {
namespace {

struct ScanResult {
  int code;
  std::u16string json;
};

ScanResult scan(std::u16string_view text, ScanVariant variant,
                bool decodeUnicode = false) {
  JsonNode *root = newObjectNode(nullptr);
  ScanResult result;
  result.code = scanInto(root, text, decodeUnicode, variant);
  writeJson(root, false, true, result.json);
  release(root);
  return result;
}

std::string narrow(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text)
    out += unit < 128 ? static_cast<char>(unit) : '?';
  return out;
}

struct Case {
  std::u16string text;
  int code;
  std::u16string json;
};

void expectCases(ScanVariant variant, const std::vector<Case> &cases,
                 bool decodeUnicode = false) {
  for (const Case &c : cases) {
    SCOPED_TRACE(narrow(c.text));
    const ScanResult result = scan(c.text, variant, decodeUnicode);
    EXPECT_EQ(result.code, c.code);
    EXPECT_TRUE(result.json == c.json) << narrow(result.json);
  }
}

// Cases where both scanners agree; single quotes work like double quotes.
TEST(Scanner, StructureSharedByBothScanners) {
  const std::vector<Case> cases = {
      {u"cb({'a':1});", kScanOk, u"{\"a\":1}"},
      {u"{\"a\":{\"b\":[1,{\"c\":null}]},\"d\":true}", kScanOk,
       u"{\"a\":{\"b\":[1,{\"c\":null}]},\"d\":true}"},
      {u"{' a ':' x '}", kScanOk, u"{\"a\":\" x \"}"},
      {u"[1,,2]", kScanOk, u"[1,2]"},
      {u"[1,2,]", kScanEmptySlot, u"[]"},
      {u"[1, \t]", kScanEmptySlot, u"[]"},
      {u"[]", kScanOk, u"[]"},
      {u"[ ]", kScanOk, u"[]"},
      {u"[[],[ ],{}]", kScanOk, u"[[],[],{}]"},
      {u"{'a':1.50}", kScanOk, u"{\"a\":1.5}"},
      {u"{'a':'1'}", kScanOk, u"{\"a\":\"1\"}"},
      {u"{'a':tru}", kScanOk, u"{\"a\":tru}"},
      {u"{'a':\"it's\"}", kScanOk, u"{\"a\":\"it's\"}"},
      // A second outermost container of the same kind adds to the first,
      // one of the other kind replaces it.
      {u"{'a':1}{'b':2}", kScanOk, u"{\"a\":1,\"b\":2}"},
      {u"{'a':1}[2]", kScanOk, u"[2]"},
      {u"{'a':1]", kScanOk, u"[1]"},
      // Replies around the outermost container are skipped, also inside it
      // the tokens between values.
      {u"while(1);{'a':[1 ,  2]}trailer", kScanOk, u"{\"a\":[1,2]}"},
      {u"{'a':1,'a':2}", kScanOk, u"{\"a\":2}"},
      // Text ends at the first NUL.
      {std::u16string(u"[1]\0[2]", 7), kScanOk, u"[1]"},
      // Failures leave the root empty.
      {u"'x'", kScanUnbalanced, u"{}"},
      {u"{'a':1", kScanUnbalanced, u"{}"},
      {u"{'a':'unclosed}", kScanUnbalanced, u"{}"},
      {u"{'a':1},", kScanUnbalanced, u"{}"},
      {u"{'a':[1:2]}", kScanColonInArray, u"{}"},
      {u"[1]]", kScanOk, u"[1]"},
  };
  expectCases(ScanVariant::classic, cases);
  std::vector<Case> bare = cases;
  // The bare-key scanner meets the colon in the array before knowing it is
  // in one: without a name it gives -4 there.
  bare[bare.size() - 2].code = kScanNoName;
  expectCases(ScanVariant::bareKeys, bare);
}

// A quoted member name is a name even when it is empty, in both scanners,
// also before a container that follows it without a colon.
TEST(Scanner, QuotedEmptyNameIsAName) {
  const std::vector<Case> cases = {
      {u"{\"\":1}", kScanOk, u"{\"\":1}"},
      {u"{\"\"{}}", kScanOk, u"{\"\":{}}"},
      {u"{''[1]}", kScanOk, u"{\"\":[1]}"},
      {u"{\"\":{\"\":2}}", kScanOk, u"{\"\":{\"\":2}}"},
  };
  expectCases(ScanVariant::classic, cases);
  expectCases(ScanVariant::bareKeys, cases);
}

// A quoted value takes the length of its quoted run, but a token never
// extends past the unit that ends it: after a stray colon the token starts
// anew and is cut at the comma or brace.
TEST(Scanner, TokenNeverExtendsPastItsTerminator) {
  const std::vector<Case> cases = {
      {u"{\"a\":\"xy\":5,\"b\":1}", kScanOk, u"{\"a\":\"5\",\"b\":1}"},
      {u"{\"a\":\"long value\":x}", kScanOk, u"{\"a\":\"x\"}"},
      {u"{\"a\":\"xy\":}", kScanOk, u"{\"a\":\"\"}"},
      {u"{\"a\":\"xy\":5 }", kScanOk, u"{\"a\":\"5 \"}"},
      {u"{\"a\":\"xyz\":\"q\"}", kScanOk, u"{\"a\":\"q\"}"},
  };
  expectCases(ScanVariant::classic, cases);
  expectCases(ScanVariant::bareKeys, cases);
}

// A repeated name replaces the member in its place, also when a container
// inside the object used the same name in between, and in objects big
// enough to be searched through an index.
TEST(Scanner, RepeatedNamesReplaceInPlaceAtEveryDepth) {
  std::u16string big = u"{\"o\":{";
  std::u16string bigAfter = big;
  for (int k = 0; k < 40; ++k) {
    std::u16string member = u"\"k";
    member.push_back(static_cast<char16_t>(u'a' + k % 26));
    member.push_back(static_cast<char16_t>(u'0' + k / 26));
    member.append(u"\":");
    big.append(member).push_back(static_cast<char16_t>(u'0' + k % 10));
    bigAfter.append(member).push_back(
        k == 30 ? u'7' : static_cast<char16_t>(u'0' + k % 10));
    big.push_back(u',');
    bigAfter.push_back(u',');
  }
  big.append(u"\"in\":{\"ke1\":5},\"ke1\":7}}");
  bigAfter.append(u"\"in\":{\"ke1\":5}}}");
  const std::vector<Case> cases = {
      {u"{\"a\":{\"k\":1,\"x\":{\"k\":2},\"k\":3}}", kScanOk,
       u"{\"a\":{\"k\":3,\"x\":{\"k\":2}}}"},
      {u"{\"a\":[{\"k\":1},{\"k\":2,\"j\":[{\"k\":0}],\"k\":3}]}", kScanOk,
       u"{\"a\":[{\"k\":1},{\"k\":3,\"j\":[{\"k\":0}]}]}"},
      {u"{\"k\":1,\"a\":{\"k\":2},\"k\":3}", kScanOk,
       u"{\"k\":3,\"a\":{\"k\":2}}"},
      {u"{\"a\":{\"k\":1},\"a\":{\"j\":2,\"j\":3}}", kScanOk,
       u"{\"a\":{\"j\":3}}"},
      {big, kScanOk, bigAfter},
  };
  expectCases(ScanVariant::classic, cases);
  expectCases(ScanVariant::bareKeys, cases);
}

TEST(Scanner, EmptyTextSucceedsAndLeavesTheRootAlone) {
  JsonNode *root = newArrayNode(nullptr);
  ASSERT_EQ(scanInto(root, u"[7]", false, ScanVariant::classic), kScanOk);
  EXPECT_EQ(scanInto(root, u"", false, ScanVariant::classic), kScanOk);
  EXPECT_EQ(childCount(root), 1);
  // Text without any container empties the root and succeeds.
  EXPECT_EQ(scanInto(root, u"42", false, ScanVariant::classic), kScanOk);
  EXPECT_EQ(childCount(root), 0);
  EXPECT_EQ(root->kind, JsonKind::Array);
  release(root);
  EXPECT_EQ(scanInto(nullptr, u"[1]", false, ScanVariant::classic),
            kScanNoInput);
}

TEST(Scanner, BareAndQuotedNames) {
  expectCases(ScanVariant::bareKeys,
              {
                  {u"{a:1, b:'x'}", kScanOk, u"{\"a\":1,\"b\":\"x\"}"},
                  {u"{ long name :{inner:[1]}}", kScanOk,
                   u"{\"long name\":{\"inner\":[1]}}"},
                  {u"{a:[1],b:{c:2}}", kScanOk, u"{\"a\":[1],\"b\":{\"c\":2}}"},
                  {u"{\"\":1}", kScanOk, u"{\"\":1}"},
                  {u"{\"\":{}}", kScanOk, u"{\"\":{}}"},
                  // An object member needs a name.
                  {u"{{}}", kScanNoName, u"{}"},
                  {u"[1:2]", kScanNoName, u"[]"},
                  {u":", kScanNoName, u"{}"},
              });
  expectCases(ScanVariant::classic, {
                                        {u"{a:1, b:'x'}", kScanNoName, u"{}"},
                                        {u"{{}}", kScanNoName, u"{}"},
                                        {u"{\"\":1}", kScanOk, u"{\"\":1}"},
                                        {u"[1:2]", kScanColonInArray, u"[]"},
                                        {u":", kScanUnbalanced, u"{}"},
                                        {u",", kScanUnbalanced, u"{}"},
                                    });
}

TEST(Scanner, EscapesWithAndWithoutDecoding) {
  // Written with the store's own escaping (backslash doubled) on output.
  const std::vector<Case> kept = {
      // A backslash before the other quote character is kept; before the
      // run's own quote it keeps the run open.
      {u"{'a':'x\\'y'}", kScanOk, u"{\"a\":\"x\\\\'y\"}"},
      {u"{\"a\":\"x\\\"y\"}", kScanOk, u"{\"a\":\"x\\\"y\"}"},
      {u"[\"\\\\n\"]", kScanOk, u"[\"\\\\n\"]"},
      {u"[\"\\/\\b\\t\\n\\r\\f\"]", kScanOk, u"[\"\\/\\b\\t\\n\\r\\f\"]"},
      {u"[\"\\u4e2d\"]", kScanOk, u"[\"\\\\u4e2d\"]"},
      {u"{\"k\\\"ey\":1}", kScanOk, u"{\"k\\\"ey\":1}"},
  };
  expectCases(ScanVariant::classic, kept, false);

  const std::vector<Case> decoded = {
      {u"[\"\\u4e2d\"]", kScanOk, u"[\"\u4e2d\"]"},
      {u"[\"\\u4E2D\\u0041\"]", kScanOk, u"[\"\u4e2dA\"]"},
      {u"{\"\\u0061\":1}", kScanOk, u"{\"a\":1}"},
      // A surrogate pair written as two escapes stays a pair.
      {u"[\"\\ud83d\\ude00\"]", kScanOk, u"[\"\U0001F600\"]"},
      // Short or not hexadecimal: left as it stands.
      {u"[\"\\u4e\"]", kScanOk, u"[\"\\\\u4e\"]"},
      {u"[\"\\uzz12\"]", kScanOk, u"[\"\\\\uzz12\"]"},
      {u"[\"ab\\u\"]", kScanOk, u"[\"ab\\\\u\"]"},
      // A decoded NUL ends the text.
      {u"[\"a\\u0000b\"]", kScanOk, u"[\"a\"]"},
  };
  expectCases(ScanVariant::classic, decoded, true);
  expectCases(ScanVariant::bareKeys, decoded, true);
}

TEST(Scanner, ValuesKeepTheirKindAndToken) {
  JsonNode *root = newObjectNode(nullptr);
  ASSERT_EQ(scanInto(root,
                     u"{'i':007,'r':1.50,'s':'12','n':null,'t':true,"
                     u"'f':false,'raw':0x1F,'e':}",
                     false, ScanVariant::classic),
            kScanOk);
  struct Expected {
    std::u16string name;
    JsonKind kind;
    std::u16string text;
  };
  const Expected expected[] = {
      {u"i", JsonKind::Integer, u"007"}, {u"r", JsonKind::Real, u"1.50"},
      {u"s", JsonKind::String, u"12"},   {u"n", JsonKind::Null, u"null"},
      {u"t", JsonKind::Bool, u"true"},   {u"f", JsonKind::Bool, u"false"},
      {u"raw", JsonKind::Raw, u"0x1F"},  {u"e", JsonKind::Raw, u""},
  };
  for (const Expected &e : expected) {
    SCOPED_TRACE(narrow(e.name));
    const JsonNode *node = findMember(*root->value.table, e.name);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->kind, e.kind);
    EXPECT_EQ(textOf(node), e.text);
  }
  EXPECT_EQ(findMember(*root->value.table, u"i")->value.integer, 7);
  EXPECT_EQ(findMember(*root->value.table, u"r")->value.real, 1.5);
  EXPECT_EQ(findMember(*root->value.table, u"t")->value.integer, 1);
  release(root);
}

// Raw tokens holding every unit that is not structural, at every alignment:
// a structural unit missed by the block masks would split or merge tokens.
TEST(Scanner, EveryUnitOutsideTheStructuralOnesIsTokenText) {
  std::u16string plain;
  for (char32_t unit = 1; unit <= 0xFFFF; ++unit) {
    const char16_t u = static_cast<char16_t>(unit);
    if (u == u'{' || u == u'}' || u == u'[' || u == u']' || u == u':' ||
        u == u',' || u == u'"' || u == u'\'' || u == u'\\' || u == u'\r' ||
        u == u'\n' || u == u'\t' || u == u' ')
      continue;
    plain.push_back(u);
  }
  for (std::size_t tokenLength : {1u, 5u, 13u, 63u, 64u, 65u}) {
    std::u16string text = u"[";
    std::vector<std::u16string> tokens;
    for (std::size_t at = 0; at < plain.size(); at += tokenLength) {
      tokens.push_back(plain.substr(at, tokenLength));
      text += tokens.back();
      text += u',';
    }
    text.back() = u']';
    JsonNode *root = newArrayNode(nullptr);
    ASSERT_EQ(scanInto(root, text, false, ScanVariant::classic), kScanOk);
    ASSERT_EQ(childCount(root), static_cast<std::int32_t>(tokens.size()));
    for (std::size_t k = 0; k < tokens.size(); ++k)
      ASSERT_EQ(textOf(childAt(root, static_cast<std::int32_t>(k))), tokens[k])
          << tokenLength << " " << k;
    release(root);
  }
}

TEST(Scanner, StructuralMasksAgreeAcrossImplementations) {
  std::mt19937 random(7);
  const char16_t interesting[] = u"{}[]:,\"'\\ a0\u00FF\u0100\u7B7B\uFF22";
  char16_t block[64];
  for (int round = 0; round < 20000; ++round) {
    for (char16_t &unit : block)
      unit = random() % 2 ? interesting[random() % 17]
                          : static_cast<char16_t>(random());
    const std::vector<std::uint64_t> masks =
        scanner_testing::structuralMasks(block);
    for (std::uint64_t mask : masks)
      ASSERT_EQ(mask, masks[0]) << round;
  }
}

} // namespace
} // namespace fotoloom
