/*
 * Checks path parsing on its own, by comparing a printed form of the steps, and then path
 * resolution through the reads, list getters and writes of JsonDocument. The read tests each build
 * a fresh sample document, so sorting one can't disturb another. The write tests start from a
 * small or empty document and compare the serialized tree, which also shows the nodes created on
 * the way.
 */
#include "json/path.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "json/json_document.h"

namespace fotoloom {
namespace {

// Joins the steps with "|" and marks an index with "#", so "a[1]" gives "a|#1" but the escaped
// "a\[1\]" gives "a[1]". Names are narrowed unit by unit, which keeps only ASCII intact.
std::string describe(const JsonPath &path) {
  std::string out;
  for (const PathStep &step : path.steps()) {
    if (!out.empty())
      out += '|';
    if (step.kind == PathStep::Kind::name)
      out += std::string(step.name.begin(), step.name.end());
    else
      out += '#' + std::to_string(step.index);
  }
  return out;
}

TEST(PathSyntax, Steps) {
  struct Case {
    std::u16string path;
    std::string steps;
  };
  // A backslash is dropped only before a unit it can escape, so "a\b" and a trailing "\" keep
  // theirs. In "a\\.b" the first backslash escapes the second, and the dot still separates. "[x]"
  // has no digits and reads as index 0.
  const Case cases[] = {
      {u"", ""},
      {u"data.total", "data|total"},
      {u"crossDomainUrlList.[3]", "crossDomainUrlList|#3"},
      {u"data.album_list.[3].caption", "data|album_list|#3|caption"},
      {u"data.album_list[3].caption", "data|album_list|#3|caption"},
      {u"[0][1]", "#0|#1"},
      {u"a..b", "a|b"},
      {u".a.", "a"},
      {u"...", ""},
      {u"ab]c", "c"},
      {u"a\\.b", "a.b"},
      {u"a\\[1\\]", "a[1]"},
      {u"a\\\\.b", "a\\|b"},
      {u"a\\b", "a\\b"},
      {u"a\\", "a\\"},
      {u"[-1]", "#-1"},
      {u"[x]", "#0"},
      {u"[ 7]", "#7"},
  };
  for (const Case &c : cases) {
    const JsonPath path(c.path);
    EXPECT_EQ(describe(path), c.steps)
        << std::string(c.path.begin(), c.path.end());
  }
}

// "tru" is unquoted and no known literal, so it is kept as a raw token. The counts checked below
// rest on this text: ten members in "data", three in the root.
JsonDocument sample() {
  JsonDocument document;
  // EXPECT, because a failing ASSERT returns without a value, which this function can't do.
  EXPECT_TRUE(document.parseW(
      u"{\"data\":{\"total\":12,\"ratio\":-2.7,\"name\":\"\u4e2d\",\"empty\":"
      u"\"\",\"none\":null,\"flag\":true,\"raw\":tru,\"text\":\"12\","
      u"\"album_list\":[{\"caption\":\"c0\"},{\"caption\":\"c1\"}],"
      u"\"order\":{\"b\":1,\"a\":2}},\"crossDomainUrlList\":[\"u0\",\"u1\","
      u"\"u2\",\"u3\"],\"big\":1e300}"));
  return document;
}

TEST(TypedReads, MatchingAndMismatchedNodes) {
  const JsonDocument d = sample();
  EXPECT_EQ(d.getString("crossDomainUrlList.[3]"), "u3");
  EXPECT_EQ(d.getString("data.album_list[1].caption"), "c1");
  EXPECT_EQ(d.getInteger("data.total"), 12);
  // The fraction is cut off toward zero, not rounded to -3.
  EXPECT_EQ(d.getInteger("data.ratio"), -2);
  // A real beyond the 64-bit range is clamped to the nearest limit.
  EXPECT_EQ(d.getInteger("big"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(d.getReal("data.total"), 12.0);
  EXPECT_EQ(d.getReal("data.ratio"), -2.7);
  EXPECT_TRUE(d.getBool("data.flag"));
  EXPECT_EQ(d.getCount("data"), 10);
  EXPECT_EQ(d.getCount("data.album_list"), 2);
  EXPECT_EQ(d.getCount(), 3);
  EXPECT_EQ(d.getType("data.none"), static_cast<int>(JsonKind::Null));
  // A null member exists, so "has" is about the node and not about its value.
  EXPECT_TRUE(d.has("data.none"));
  // A raw token reports the same type as a missing node; getLiteral below still tells them apart.
  EXPECT_EQ(d.getType("data.raw"), -1);
  EXPECT_EQ(d.getType("data.missing"), -1);
  EXPECT_EQ(d.getType(), static_cast<int>(JsonKind::Object));

  // No conversion between strings and numbers.
  EXPECT_EQ(d.getInteger("data.text"), 0);
  EXPECT_EQ(d.getString("data.text"), "12");
  EXPECT_EQ(d.getString("data.total"), "");
  EXPECT_EQ(d.getLiteral("data.total"), "12");
  EXPECT_EQ(d.getLiteral("data.raw"), "tru");
  EXPECT_EQ(d.getLiteral("data.none"), "null");
  EXPECT_EQ(d.getLiteral("data.name"), "");
  EXPECT_EQ(d.getLiteral("data"), "");
  EXPECT_FALSE(d.getBool("data.total"));
  EXPECT_EQ(d.getReal("data.name"), 0);
  EXPECT_EQ(d.getCount("data.total"), 0);

  // Missing paths read as empty values; an empty path is not "has".
  for (const char *missing :
       {"nothing", "data.total.deeper", "data.[99]", "crossDomainUrlList.[4]",
        "crossDomainUrlList.[-1]", "data.none.x"}) {
    // "data" is an object of ten members, so [99] is past its last position. "data.none.x" fails
    // because a read never turns the null into an object.
    SCOPED_TRACE(missing);
    EXPECT_FALSE(d.has(missing));
    EXPECT_EQ(d.getString(missing), "");
    EXPECT_EQ(d.getInteger(missing), 0);
    EXPECT_EQ(d.getCount(missing), 0);
  }
  EXPECT_FALSE(d.has(""));
  // Dots alone give no steps, so this counts as an empty path too.
  EXPECT_FALSE(d.has("..."));

  EXPECT_EQ(d.getString("data.name"), platform::programText("中"));
  // The wide read tells missing from empty: no bytes at all against a lone two-byte terminator.
  EXPECT_EQ(d.getStringW(u"missing"), Utf16Bytes{});
  EXPECT_EQ(d.getStringW(u"data.empty"), (Utf16Bytes{0, 0}));
  // U+4E2D with its low byte first, then the terminator.
  EXPECT_EQ(d.getStringW(u"data.name"), (Utf16Bytes{0x2D, 0x4E, 0, 0}));
  EXPECT_EQ(d.getIntegerW(u"data.total"), 12);

  EXPECT_EQ(d.getKey("data.total"), "total");
  EXPECT_EQ(d.getKey("crossDomainUrlList.[0]"), "");
  EXPECT_EQ(d.getKey(), "");
  EXPECT_EQ(d.getKeyW(u"data.flag"),
            (Utf16Bytes{'f', 0, 'l', 0, 'a', 0, 'g', 0, 0, 0}));
}

TEST(TypedReads, IndexOnAnObjectFollowsTheCurrentOrder) {
  JsonDocument d = sample();
  EXPECT_EQ(d.getInteger("data.order.[0]"), 1);
  EXPECT_EQ(d.getKey("data.order.[0]"), "b");
  // The order goes from b, a to a, b, so [0] moves from the value 1 to the value 2.
  EXPECT_TRUE(d.sortKeys("data.order"));
  EXPECT_EQ(d.getInteger("data.order.[0]"), 2);
  EXPECT_EQ(d.getKey("data.order.[0]"), "a");
  EXPECT_EQ(d.getElement("data.order", 1).getInteger(), 1);
}

TEST(TypedReads, ListsAreReplacedOnlyWhenThereIsSomethingToList) {
  const JsonDocument d = sample();
  // Filled beforehand so that a call which clears the list without cause is noticed.
  std::vector<std::string> keys = {"left", "alone"};
  EXPECT_EQ(d.getKeys("data.album_list", keys), 0);
  EXPECT_EQ(keys.size(), 2u);
  EXPECT_EQ(d.getKeys("data.order", keys), 2);
  EXPECT_EQ(keys, (std::vector<std::string>{"b", "a"}));
  std::vector<Utf16Bytes> wideKeys;
  EXPECT_EQ(d.getKeysW(u"data.order", wideKeys), 2);
  EXPECT_EQ(wideKeys[1], (Utf16Bytes{'a', 0, 0, 0}));

  std::vector<JsonDocument> children(3);
  EXPECT_EQ(d.getChildren("data.total", children), 0);
  EXPECT_EQ(children.size(), 3u);
  EXPECT_EQ(d.getChildren("crossDomainUrlList", children), 4);
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(children[2].getString(), "u2");
  EXPECT_EQ(d.getChildren("data.order", children), 2);
  EXPECT_EQ(children[1].getInteger(), 2);
}

TEST(Resolution, WritingCreatesAndConverts) {
  JsonDocument d;
  ASSERT_TRUE(d.create());
  // getNode resolves for writing: "x" becomes an object and "y" a new null member.
  JsonDocument y = d.getNode("x.y");
  EXPECT_EQ(y.getType(), static_cast<int>(JsonKind::Null));
  EXPECT_EQ(d.toJson(), "{\"x\":{\"y\":null}}");

  // An index step makes its node an array and pads it with nulls.
  EXPECT_TRUE(d.setInteger("list.[2]", 5));
  EXPECT_EQ(d.toJson("list"), "[null,null,5]");
  // An index step on an object turns it into an array.
  EXPECT_TRUE(d.setInteger("x.[0]", 1));
  // The member "y" is gone, since the conversion drops what the object held.
  EXPECT_EQ(d.toJson("x"), "[1]");
  // A negative index cannot be written, but the conversions on the way stay.
  EXPECT_FALSE(d.setInteger("fresh.[-1]", 1));
  EXPECT_EQ(d.toJson("fresh"), "[]");

  JsonDocument empty;
  // Without create or a parse there is no root to start from, so writes fail and leave the
  // document without one.
  EXPECT_FALSE(empty.setInteger("a", 1));
  EXPECT_EQ(empty.getNode("a").getType(), -1);
  EXPECT_EQ(empty.getHandle(), 0u);
}

TEST(Resolution, PathsGivenInUtf16AreNotChanged) {
  JsonDocument d;
  // Both readings of the path exist with different values, so a lost escape would give 2 instead
  // of 1.
  ASSERT_TRUE(d.parseW(u"{\"a.b\":1,\"a\":{\"b\":2}}"));
  std::u16string path = u"a\\.b";
  EXPECT_EQ(d.getIntegerW(path), 1);
  EXPECT_EQ(path, u"a\\.b");
  EXPECT_EQ(d.getIntegerW(u"a.b"), 2);
  EXPECT_EQ(d.getInteger("a\\.b"), 1);
}

} // namespace
} // namespace fotoloom
