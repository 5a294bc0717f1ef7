/*
 * Exercises the tree edits through JsonDocument, with paths choosing the node to edit. Most checks
 * compare the printed JSON of the document after an edit, which shows the order and kinds of its
 * members as well as their values. Many steps build on the state the previous one left, so their
 * order within a test matters. Handles to nodes that were replaced or detached are checked as
 * well.
 */
#include "json/edits.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "json/json_document.h"

namespace fotoloom {
namespace {

// The check does not stop the test, so a text that fails to scan is reported and the test runs on
// with the document as it is.
JsonDocument parsed(const char *text) {
  JsonDocument document;
  EXPECT_TRUE(document.create(text)) << text;
  return document;
}

TEST(Edits, ScalarSettersKeepThePlaceOfTheNode) {
  JsonDocument d = parsed("{\"first\":{\"x\":1},\"second\":2}");
  struct Case {
    const char *name;
    bool (*set)(JsonDocument &, const char *path);
    const char *json;
    int kind;
  };
  // The cases run in turn on one document, so each setter retypes what the one before it left,
  // starting from an object with a child. The last column is the number getType must answer.
  const Case cases[] = {
      {"string",
       [](JsonDocument &doc, const char *p) { return doc.setString(p, "t"); },
       "\"t\"", 4},
      {"null", [](JsonDocument &doc, const char *p) { return doc.setNull(p); },
       "null", 0},
      {"bool",
       [](JsonDocument &doc, const char *p) { return doc.setBool(p, true); },
       "true", 3},
      {"real",
       [](JsonDocument &doc, const char *p) {
         // As a double this sum is slightly more than 0.3, so the case also shows that printing
         // rounds it.
         return doc.setReal(p, 0.1 + 0.2);
       },
       "0.3", 1},
      {"integer",
       [](JsonDocument &doc, const char *p) {
         // Needs more than 32 bits, so a narrowing anywhere on the way would show.
         return doc.setInteger(p, -9000000000);
       },
       "-9000000000", 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.set(d, "first"));
    // The whole document is compared, so a member that lost its name or moved behind second would
    // fail.
    EXPECT_EQ(d.toJson(),
              std::string("{\"first\":") + c.json + ",\"second\":2}");
    EXPECT_EQ(d.getType("first"), c.kind);
  }
  // Still the value of the last case in the table, so a case added after it changes this
  // expectation.
  EXPECT_EQ(d.getLiteral("first"), "-9000000000");
  ASSERT_TRUE(d.setReal("first", 2.5));
  EXPECT_EQ(d.getLiteral("first"), "2.5");
  ASSERT_TRUE(d.setBool("first", false));
  EXPECT_EQ(d.getLiteral("first"), "false");

  // Missing steps are created; the root itself can be retyped.
  JsonDocument e;
  ASSERT_TRUE(e.create());
  ASSERT_TRUE(e.setString("a.b", "text"));
  EXPECT_EQ(e.toJson(), "{\"a\":{\"b\":\"text\"}}");
  // The empty path addresses the root, which turns from an object into a string and drops its
  // members.
  ASSERT_TRUE(e.setStringW(u"", u"\u4e2d"));
  EXPECT_EQ(e.getString(), platform::programText("中"));
  // A default document has no node to set.
  EXPECT_FALSE(JsonDocument().setNull());
}

TEST(Edits, ClearKeepsTheKind) {
  JsonDocument d =
      parsed("{\"o\":{\"a\":1},\"l\":[1,2],\"b\":true,\"s\":\"x\"}");
  for (const char *path : {"o", "l", "b", "s"})
    d.clearNode(path);
  EXPECT_EQ(d.toJson(), "{\"o\":{},\"l\":[],\"b\":false,\"s\":\"\"}");
  // The cleared bool prints as false, yet its literal text is empty.
  EXPECT_EQ(d.getLiteral("b"), "");
  d.clearNode();
  EXPECT_EQ(d.toJson(), "{}");
}

TEST(Edits, RemovingNeverConverts) {
  JsonDocument d = parsed("{\"o\":{\"a\":1,\"b\":2},\"l\":[10,20,30],\"n\":5}");
  EXPECT_TRUE(d.removeMember("o", "a"));
  EXPECT_FALSE(d.removeMember("o", "a"));
  EXPECT_FALSE(d.removeMember("n", "a"));
  EXPECT_FALSE(d.removeMember("l", "a"));
  EXPECT_TRUE(d.removeElement("l", 1));
  // The list is now [10,30], so index 2 is just past its end.
  EXPECT_FALSE(d.removeElement("l", 2));
  EXPECT_FALSE(d.removeElement("l", -1));
  EXPECT_FALSE(d.removeElement("o", 0));
  EXPECT_TRUE(d.removeElementW(u"l", 0));
  EXPECT_TRUE(d.removeMemberW(u"", u"n"));
  // A path that does not exist is created (as nulls) and answers false.
  EXPECT_FALSE(d.removeMember("x.y", "z"));
  EXPECT_EQ(d.toJson(), "{\"o\":{\"b\":2},\"l\":[30],\"x\":{\"y\":null}}");
}

TEST(Edits, PuttingCopies) {
  JsonDocument d = parsed("{\"x\":5,\"l\":[1,2]}");
  JsonDocument value = parsed("{\"v\":[true]}");
  // x was the number 5 and becomes an object to take the member.
  EXPECT_TRUE(d.setMember("x", "y", value));
  EXPECT_EQ(d.toJson("x"), "{\"y\":{\"v\":[true]}}");
  // The copy is independent of its source.
  value.setInteger("v", 1);
  EXPECT_EQ(d.toJson("x.y.v"), "[true]");

  // The list has two elements, so three nulls pad indexes 2 to 4 before the string goes in at 5.
  EXPECT_TRUE(d.setElement("l", 5, d.newString("e")));
  EXPECT_EQ(d.toJson("l"), "[1,2,null,null,null,\"e\"]");
  EXPECT_TRUE(d.setElement("l", 0, d.newInteger(9)));
  EXPECT_FALSE(d.setElement("l", -1, d.newInteger(9)));
  EXPECT_TRUE(d.append("l", d.newNull()));
  EXPECT_EQ(d.toJson("l"), "[9,2,null,null,null,\"e\",null]");
  EXPECT_TRUE(d.appendW(u"fresh", d.newBool(false)));
  EXPECT_EQ(d.toJson("fresh"), "[false]");

  // Has no node, so each edit must refuse it as a source.
  const JsonDocument nothing;
  EXPECT_FALSE(d.setMember("", "z", nothing));
  EXPECT_FALSE(d.append("l", nothing));
  EXPECT_FALSE(d.setElement("l", 0, nothing));
  EXPECT_FALSE(d.mergeMembers("", nothing));
  EXPECT_FALSE(d.appendElements("l", nothing));

  // A document may be put into itself.
  JsonDocument self = parsed("[1]");
  // Appending a copy of [1] gives [1,[1]]. Copies of those two elements then follow, which makes
  // four; the elements being added are not themselves copied again.
  EXPECT_TRUE(self.append("", self));
  EXPECT_TRUE(self.appendElements("", self));
  EXPECT_EQ(self.toJson(), "[1,[1],1,[1]]");
}

TEST(Edits, ReplacingAnElementHeldElsewhere) {
  JsonDocument d = parsed("[{\"a\":1},2]");
  // This handle has its own reference, so the object outlives its removal from the array. It must
  // then have no parent, which getType reports as -1.
  JsonDocument held = d.getElement("", 0);
  EXPECT_TRUE(d.setElement("", 0, d.newString("new")));
  EXPECT_EQ(d.toJson(), "[\"new\",2]");
  EXPECT_EQ(held.toJson(), "{\"a\":1}");
  EXPECT_EQ(held.getParent().getType(), -1);
}

TEST(Edits, MergingMembersAndElements) {
  JsonDocument d = parsed("{\"a\":0,\"l\":[1]}");
  EXPECT_TRUE(d.mergeMembers("", parsed("{\"a\":1,\"b\":{\"c\":2}}")));
  // The replaced member a keeps its place in front, and the new b goes last.
  EXPECT_EQ(d.toJson(), "{\"a\":1,\"l\":[1],\"b\":{\"c\":2}}");
  // An empty object merges successfully here, unlike the empty text object in the next test.
  EXPECT_TRUE(d.mergeMembers("", parsed("{}")));
  // The source is refused before the target is converted, so l is still an array.
  EXPECT_FALSE(d.mergeMembers("l", parsed("[1]")));
  EXPECT_EQ(d.toJson("l"), "[1]");
  EXPECT_TRUE(d.appendElements("l", parsed("[2,[3]]")));
  EXPECT_EQ(d.toJson("l"), "[1,2,[3]]");
  EXPECT_FALSE(d.appendElements("l", parsed("{\"x\":1}")));
}

TEST(Edits, MergingText) {
  struct Case {
    const char *target;
    const char *path;
    const char *text;
    bool addMissing;
    bool result;
    const char *after;
  };
  // The result is false when nothing was merged, even if the scan succeeded. In the third row the
  // inner object has no members, so its frame ends false and that becomes the answer.
  const Case cases[] = {
      {"{\"a\":0}", "", "{\"a\":1,\"b\":2}", false, true, "{\"a\":1}"},
      {"{\"a\":0}", "", "{\"a\":1,\"b\":2}", true, true, "{\"a\":1,\"b\":2}"},
      {"{\"a\":{\"x\":1}}", "", "{\"a\":{}}", false, false,
       "{\"a\":{\"x\":1}}"},
      {"{\"a\":1}", "", "{}", true, false, "{\"a\":1}"},
      {"{\"a\":{\"x\":1,\"y\":2}}", "", "{\"a\":{\"y\":[3],\"z\":4}}", true,
       true, "{\"a\":{\"x\":1,\"y\":[3],\"z\":4}}"},
      // Not an object into an object: the member is replaced in its parent.
      {"{\"a\":5}", "a", "[1,2]", false, true, "{\"a\":[1,2]}"},
      {"{\"a\":{\"k\":1}}", "a", "[1]", false, true, "{\"a\":[1]}"},
      // A root or an array element cannot be replaced.
      {"[1]", "", "[2]", false, false, "[1]"},
      {"[1]", "[0]", "[2]", false, false, "[1]"},
      // A failed scan (the classic scanner wants quoted names) merges nothing.
      {"{\"a\":1}", "", "{a:2}", true, false, "{\"a\":1}"},
      // Members merged before a failure stay merged.
      {"{\"a\":0,\"b\":{\"x\":1}}", "", "{\"a\":1,\"b\":{}}", true, false,
       "{\"a\":1,\"b\":{\"x\":1}}"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.target) + " <- " + c.text);
    JsonDocument d = parsed(c.target);
    EXPECT_EQ(d.merge(c.path, c.text, false, c.addMissing), c.result);
    EXPECT_EQ(d.toJson(), c.after);
  }
  JsonDocument d = parsed("{\"a\":\"x\"}");
  // The doubled backslash passes the escape itself to the scanner, which decodes it because the
  // flag is true; the table above passes false.
  EXPECT_TRUE(d.mergeW(u"", u"{\"a\":\"\\u4e2d\"}", true));
  EXPECT_EQ(d.getString("a"), platform::programText("中"));
}

TEST(Edits, SortingMembers) {
  JsonDocument d = parsed("{\"b\":1,\"a\":2,\"c\":3,\"B\":4}");
  EXPECT_TRUE(d.sortKeys());
  // The order is that of lstrcmpW, with b before B; comparing code units would put B first.
  EXPECT_EQ(d.toJson(), "{\"a\":2,\"b\":1,\"B\":4,\"c\":3}");
  EXPECT_TRUE(d.sortKeysW(u"", true));
  EXPECT_EQ(d.toJson(), "{\"c\":3,\"B\":4,\"b\":1,\"a\":2}");
  // Lookups still work, and later members still go last.
  EXPECT_EQ(d.getInteger("b"), 1);
  // The name 0 would sort to one end, but sorting is a single act and not a lasting order, so the
  // new member lands at index 4.
  d.setInteger("0", 0);
  EXPECT_EQ(d.getKey("[4]"), "0");
  EXPECT_FALSE(d.sortKeys("b"));
  // Sorting does not create a missing path, while removing a member does.
  EXPECT_FALSE(d.sortKeys("missing"));
  EXPECT_FALSE(d.has("missing"));
  EXPECT_TRUE(d.newObject().sortKeys());
}

TEST(Edits, DetachingTheRoot) {
  JsonDocument d = parsed("{\"a\":{\"x\":1},\"b\":2}");
  // The handle keeps the node alive once its parent lets go of it.
  JsonDocument a = d.getMember("", "a");
  a.detach();
  EXPECT_EQ(d.toJson(), "{\"b\":2}");
  EXPECT_EQ(a.toJson(), "{\"x\":1}");
  EXPECT_EQ(a.getKey(), "");
  EXPECT_EQ(a.getParent().getType(), -1);
  // A second detach finds no parent and must not drop another reference, or the handle would lose
  // its node.
  a.detach();
  EXPECT_EQ(a.getInteger("x"), 1);

  JsonDocument list = parsed("[1,[2],3]");
  JsonDocument inner = list.getElement("", 1);
  inner.detach();
  // The elements after the detached one close the gap.
  EXPECT_EQ(list.toJson(), "[1,3]");
  EXPECT_EQ(inner.toJson(), "[2]");
}

} // namespace
} // namespace fotoloom
