/*
 * Builds small documents, by parsing text or by setters, and compares their serialized text with
 * literals or with an expectation computed beside them. Most checks go through `toJson` and
 * `toJsonW`, whose path argument picks the node to write and whose later flags choose pretty
 * printing and escaping; one test calls `writeJson` and `writeJsonBytes` directly on a scanned
 * tree. The narrow result is plain text, while the wide one is UTF-16LE bytes with a two-byte
 * terminator, so the expected bytes are put together by hand.
 */
#include "json/serializer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "json/arena.h"
#include "json/json_document.h"
#include "json/json_node.h"
#include "json/scanner.h"

namespace fotoloom {
namespace {

// A failed parse is recorded with EXPECT, because gtest's ASSERT macros need a function returning
// void; the document is returned either way.
JsonDocument parsed(std::u16string_view text) {
  JsonDocument document;
  EXPECT_TRUE(document.createW(text));
  return document;
}

TEST(Serializer, CompactAndPrettyForms) {
  struct Case {
    std::u16string text;
    std::string compact;
    std::string pretty;
  };
  // Arrays add no line breaks but still count as a depth level: in `[{"a":1}]` the member gets two
  // tabs and its closing brace one. An empty object still gets a line break before its closing
  // brace when pretty.
  const Case cases[] = {
      {u"{\"a\":1,\"b\":[1,2]}", "{\"a\":1,\"b\":[1,2]}",
       "{\r\n\t\"a\":1,\r\n\t\"b\":[1,2]\r\n}"},
      {u"{\"a\":{\"b\":1,\"c\":2}}", "{\"a\":{\"b\":1,\"c\":2}}",
       "{\r\n\t\"a\":{\r\n\t\t\"b\":1,\r\n\t\t\"c\":2\r\n\t}\r\n}"},
      {u"[{\"a\":1}]", "[{\"a\":1}]", "[{\r\n\t\t\"a\":1\r\n\t}]"},
      {u"{}", "{}", "{\r\n}"},
      {u"[]", "[]", "[]"},
      {u"{\"a\":{}}", "{\"a\":{}}", "{\r\n\t\"a\":{\r\n\t}\r\n}"},
      {u"[1,[2,[3]],{}]", "[1,[2,[3]],{}]", "[1,[2,[3]],{\r\n\t}]"},
  };
  for (const Case &c : cases) {
    const JsonDocument d = parsed(c.text);
    EXPECT_EQ(d.toJson(), c.compact);
    EXPECT_EQ(d.toJson("", true), c.pretty);
  }
}

TEST(Serializer, ScalarsAreWrittenFromTheirValues) {
  // `007` loses its zeros and `-0` its sign because integers are kept as values, while `tru` is
  // held as a raw token and comes back unchanged. The long third is cut to thirteen significant
  // digits.
  const JsonDocument d = parsed(
      u"{\"i\":007,\"r\":1.50,\"whole\":3.0,\"big\":1e300,\"tiny\":-1e-7,"
      u"\"neg\":-0,\"raw\":tru,\"n\":null,\"t\":true,\"third\":0."
      u"333333333333333333}");
  EXPECT_EQ(d.toJson(),
            "{\"i\":7,\"r\":1.5,\"whole\":3,\"big\":1e+300,\"tiny\":-1e-07,"
            "\"neg\":0,\"raw\":tru,\"n\":null,\"t\":true,"
            "\"third\":0.3333333333333}");
  // A whole real reads back as an integer.
  JsonDocument back;
  ASSERT_TRUE(back.create(d.toJson()));
  EXPECT_EQ(back.getType("whole"), static_cast<int>(JsonKind::Integer));

  JsonDocument e;
  e.create();
  e.setReal("inf", std::numeric_limits<double>::infinity());
  // The smallest integer has no positive counterpart in 64 bits, so writing it by plain negation
  // would overflow.
  e.setInteger("min", std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(e.toJson(), "{\"inf\":inf,\"min\":-9223372036854775808}");
}

TEST(Serializer, IntegersOfEveryWidth) {
  // Both ends of each digit count, where a digit pair or the odd digit left
  // over is written; W and narrow forms alike.
  std::vector<std::int64_t> values = {0,
                                      std::numeric_limits<std::int64_t>::max(),
                                      std::numeric_limits<std::int64_t>::min()};
  for (std::int64_t power = 1;; power *= 10) {
    // For power 100 this gives 100, 99, 101, 200 and 900, so both sides of the step from two to
    // three digits are covered. At the last power, 9 * power is 9e18, which still fits.
    for (std::int64_t v : {power, power - 1, power + 1, 2 * power, 9 * power})
      values.insert(values.end(), {v, -v});
    // Leaves before the loop multiplies again: 10^19 is past the 64-bit range, and signed overflow
    // is undefined.
    if (power == 1000000000000000000)
      break;
  }
  for (const std::int64_t v : values) {
    JsonDocument d;
    d.create();
    ASSERT_TRUE(d.setInteger("v", v));
    const std::string expected = "{\"v\":" + std::to_string(v) + "}";
    EXPECT_EQ(d.toJson(), expected);
    Utf16Bytes bytes;
    // The expected text is ASCII, so a character becomes its own byte followed by a zero high
    // byte.
    for (char c : expected)
      bytes.insert(bytes.end(), {static_cast<std::uint8_t>(c), 0});
    bytes.insert(bytes.end(), {0, 0});
    EXPECT_EQ(d.toJsonW(), bytes) << v;
  }
}

TEST(Serializer, TextsAndNamesOfEveryLengthAroundTheBlocks) {
  // Every length up to past two blocks, with no escape or one at each place,
  // in a one-byte text and as a name.
  const auto escaped = [](const std::string &text) {
    std::string out;
    for (char c : text)
      out += c == '"'    ? "\\\""
             : c == '/'  ? "\\/"
             : c == '\n' ? "\\n"
                         : std::string(1, c);
    return out;
  };
  for (std::size_t length = 0; length <= 40; ++length) {
    // `at` equal to `length` is the round without a special character.
    for (std::size_t at = 0; at <= length; ++at) {
      for (char special : {'"', '/', '\n'}) {
        std::string text;
        for (std::size_t k = 0; k < length; ++k)
          text += static_cast<char>('a' + k % 26);
        if (at < length)
          text[at] = special;
        JsonDocument d;
        d.create();
        ASSERT_TRUE(d.setString("s", text));
        EXPECT_EQ(d.toJson(), "{\"s\":\"" + escaped(text) + "\"}") << text;
        EXPECT_EQ(d.toJson("", false, false), "{\"s\":\"" + text + "\"}");
        // An empty path names the root, not a member.
        if (at < length || length == 0)
          continue;
        // Reached with `at` equal to `length`, so the name is letters alone and reads the same
        // escaped or not.
        JsonDocument named;
        named.create();
        ASSERT_TRUE(named.setInteger(text, 1));
        EXPECT_EQ(named.toJson(), "{\"" + text + "\":1}");
      }
    }
  }
}

TEST(Serializer, ALargeScanIsMeasuredFirstAndWrittenAlike) {
  // The scan's root holds an arena past kMeasureFromArenaBytes, so its text
  // is measured first; its one child, with no arena of its own, is written
  // in a single pass. The two must agree.
  std::u16string text = u"[[";
  for (int k = 0; k < 30000; ++k)
    text += u"{\"k\":\"a/b\\n\u4e2d\",\"n\":-12,\"r\":1.50,\"z\":null},";
  // The last element left a trailing comma; it is overwritten with the bracket that closes the
  // inner array.
  text.back() = u']';
  text += u']';
  JsonNode *root = newArrayNode(nullptr);
  ASSERT_EQ(scanInto(root, text, false, ScanVariant::classic), kScanOk);
  const Arena *scan = root->value.list->scanArena;
  ASSERT_NE(scan, nullptr);
  // Guards the premise of the test: with a smaller arena the comparisons could still pass without
  // the measuring path being taken. If nodes shrink or the threshold grows, raise the element
  // count.
  ASSERT_GE(scan->reservedBytes(), kMeasureFromArenaBytes);
  // Escaping lengthens an element by two units, one for the slash and one for the newline, so the
  // measured size differs between the rounds.
  for (const bool escape : {true, false}) {
    std::u16string whole;
    std::u16string inner;
    writeJson(root, false, escape, whole);
    writeJson(childAt(root, 0), false, escape, inner);
    EXPECT_EQ(whole, u"[" + inner + u"]");
    const Utf16Bytes bytes = writeJsonBytes(root, false, escape);
    ASSERT_EQ(bytes.size(), (whole.size() + 1) * sizeof(char16_t));
    EXPECT_EQ(std::memcmp(bytes.data(), whole.data(),
                          whole.size() * sizeof(char16_t)),
              0);
  }
  // No document owns this tree, so it is released by hand, after the last use of its child and of
  // `scan`.
  release(root);
}

TEST(Serializer, Escaping) {
  JsonDocument d;
  d.create();
  // The apostrophe, the 0x01 control character and the Chinese character are expected to pass
  // through unescaped, unlike the others here.
  d.setStringW(u"s", u"a/b\\c\"d\be\tf\ng\rh\fi'j\x01k\u4e2d");
  d.setStringW(u"na\tme", u"v");
  EXPECT_EQ(d.toJsonW(), [] {
    const std::u16string text =
        u"{\"s\":\"a\\/b\\\\c\\\"d\\be\\tf\\ng\\rh\\fi'j\x01k\u4e2d\","
        u"\"na\\tme\":\"v\"}";
    Utf16Bytes bytes;
    for (char16_t unit : text) {
      // Low byte first: U+4E2D becomes 2D 4E.
      bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
  }());
  // The path takes the name as stored, with a real tab, not in its escaped form.
  EXPECT_EQ(d.toJson("na\tme"), "\"v\"");
  // The narrow bytes of the Chinese character depend on the program's code page, so the
  // expectation uses the same conversion instead of a literal.
  EXPECT_EQ(d.toJson("s", false, false),
            std::string("\"a/b\\c\"d\be\tf\ng\rh\fi'j\x01k") +
                platform::programText("中") + "\"");
}

TEST(Serializer, MissingPathsAndEmptyDocumentsGiveNothing) {
  const JsonDocument d = parsed(u"{\"a\":1}");
  EXPECT_EQ(d.toJson("b"), "");
  // A missing node gives no bytes at all, not even the terminator.
  EXPECT_EQ(d.toJsonW(u"b"), Utf16Bytes{});
  EXPECT_EQ(JsonDocument().toJson(), "");
  EXPECT_EQ(JsonDocument().toJsonW(), Utf16Bytes{});
  EXPECT_EQ(d.toJson("a"), "1");
}

// A node whose text is empty is still there: its empty text comes with the
// terminator, unlike a missing path.
TEST(Serializer, AnEmptyTextKeepsItsTerminator) {
  JsonDocument lenient;
  ASSERT_TRUE(lenient.parse("{,}"));
  std::vector<JsonDocument> members;
  // The lone comma yields one member with an empty text.
  ASSERT_EQ(lenient.getChildren("", members), 1);
  EXPECT_EQ(members[0].toJson(), "");
  EXPECT_EQ(members[0].toJsonW(), (Utf16Bytes{0, 0}));
  EXPECT_EQ(lenient.toJsonW().size(), (lenient.toJson().size() + 1) * 2);
}

TEST(Serializer, DeepNestingIsWrittenWithoutRecursion) {
  // Deep enough that one stack frame per level would be likely to exhaust a usual stack.
  constexpr int kDepth = 200000;
  std::u16string text(kDepth, u'[');
  text += std::u16string(kDepth, u']');
  JsonDocument d = parsed(text);
  // Writing from the clone puts parsing, cloning and serializing through the same depth, and both
  // trees are destroyed at the end as well.
  JsonDocument copy = d.cloneNode();
  const std::string json = copy.toJson();
  EXPECT_EQ(json, std::string(kDepth, '[') + std::string(kDepth, ']'));
}

} // namespace
} // namespace fotoloom
