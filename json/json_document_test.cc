/*
 * Exercises JsonDocument through its public methods, mainly to pin down who keeps a node alive. A
 * typical test fills one document, takes further documents on parts of its tree, changes or drops
 * the tree through one of them, and compares the compact JSON text that the others still give. Two
 * tests are tables that run every way of building or removing against every way of losing or
 * ending, with SCOPED_TRACE naming the combination that failed. Chinese text goes through
 * platform::programText, because the byte forms expect code page 936.
 */
#include "json/json_document.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/codepage.h"

namespace fotoloom {
namespace {

TEST(JsonDocument, ParseReadsCallbackWrappedRepliesAsTheServiceDoes) {
  JsonDocument reply;
  ASSERT_TRUE(reply.parse(
      platform::programText("STK_123({retcode:20000000, data:{alt:'\\u4e2d', "
                            "'total': 42, album_list:[{a:1},{a:2}]}});"),
      true));
  EXPECT_EQ(reply.getInteger("retcode"), 20000000);
  EXPECT_EQ(reply.getInteger("data.total"), 42);
  EXPECT_EQ(reply.getCount("data.album_list"), 2);
  EXPECT_TRUE(reply.has("data.alt"));
  EXPECT_EQ(reply.getString("data.alt"), platform::programText("中"));
  EXPECT_EQ(reply.getInteger("data.album_list.[1].a"), 2);

  // Program text in names and values round-trips through code page 936.
  JsonDocument chinese;
  ASSERT_TRUE(chinese.parse(platform::programText("{名字:'相册一'}")));
  EXPECT_EQ(chinese.getString(platform::programText("名字")),
            platform::programText("相册一"));
  // Names and strings are written in double quotes, whatever form they were read in.
  EXPECT_EQ(chinese.toJson(), platform::programText("{\"名字\":\"相册一\"}"));
}

TEST(JsonDocument, FailedParseLeavesNothingToRead) {
  JsonDocument d;
  ASSERT_TRUE(d.parse("{'a':{'b':1}}"));
  // The last brace closes only the inner object, so the outer one is left open and the scan fails.
  // The content of the earlier successful parse must be gone too.
  EXPECT_FALSE(d.parse("{'a':{'b':1}"));
  EXPECT_EQ(d.getCount("a"), 0);
  EXPECT_EQ(d.getCount(), 0);
  EXPECT_FALSE(d.has("a"));
  EXPECT_EQ(d.getType(), static_cast<int>(JsonKind::Object));
  // The same text fails with the classic scanner and passes with the lenient one, so the two calls
  // must not be merged.
  EXPECT_FALSE(d.parseW(u"{a:1}"));
  EXPECT_TRUE(d.parse("{a:1}"));
}

TEST(JsonDocument, CopiesShareTheRoot) {
  JsonDocument first;
  ASSERT_TRUE(first.create("{\"a\":\"old\"}"));
  JsonDocument second = first;
  ASSERT_TRUE(second.setString("a", "new"));
  EXPECT_EQ(first.getString("a"), "new");
  // Equal handles show that both documents hold the same node and not two equal trees.
  EXPECT_EQ(first.getHandle(), second.getHandle());

  JsonDocument moved = std::move(second);
  EXPECT_EQ(moved.getString("a"), "new");
  // Reading the moved-from document is intended: the move constructor leaves it empty, so its
  // handle is 0.
  EXPECT_EQ(second.getHandle(), 0u);
  second = moved;
  const JsonDocument &itself = second;
  // Copy assignment with the same document on both sides has to leave the root in place.
  second = itself;
  EXPECT_EQ(second.getString("a"), "new");

  JsonDocument independent = first.cloneNode();
  independent.setString("a", "clone");
  EXPECT_EQ(first.getString("a"), "new");
}

TEST(JsonDocument, HandlesNameNodesWithoutHoldingThem) {
  JsonDocument owner;
  ASSERT_TRUE(owner.create("{\"a\":{\"x\":1}}"));
  // Three holders will keep this node alive: the owner's tree, member and, further down, other.
  JsonDocument member = owner.getMember("", "a");
  const JsonHandle handle = member.getHandle();
  EXPECT_NE(handle, 0u);

  JsonDocument other;
  other.setHandle(handle);
  EXPECT_EQ(other.getInteger("x"), 1);
  // Setting the value through the handle's document shows in the owner, so setHandle shared the
  // node and did not copy it.
  other.setInteger("x", 2);
  EXPECT_EQ(owner.getInteger("a.x"), 2);

  // A 0 handle changes nothing; a handle whose node is gone names nothing.
  other.setHandle(0);
  EXPECT_EQ(other.getInteger("x"), 2);
  EXPECT_EQ(JsonDocument().getHandle(), 0u);
  // All three holders must let go before the handle can be stale; leaving out one of these calls
  // would let setHandle succeed below.
  owner.clear();
  member.clear();
  other.clear();
  JsonDocument late;
  late.setHandle(handle);
  EXPECT_EQ(late.getHandle(), 0u);
}

TEST(JsonDocument, ReturnedDocumentsHoldTheirOwnReference) {
  JsonDocument d;
  ASSERT_TRUE(d.create("{\"m\":{\"deep\":[1,2]},\"l\":[10,20]}"));
  JsonDocument member = d.getMember("", "m");
  JsonDocument element = d.getElementW(u"l", 1);
  // The parent of "m.deep" is the object under "m", so parent and member hold the same node by
  // different routes.
  JsonDocument parent = d.getParent("m.deep");
  std::vector<JsonDocument> children;
  ASSERT_EQ(d.getChildren("l", children), 2);
  // Only the root reference of d goes. Each document taken above must keep its part alive by
  // itself.
  d.clear();
  EXPECT_EQ(d.getCount(), 0);
  EXPECT_EQ(member.toJson(), "{\"deep\":[1,2]}");
  EXPECT_EQ(element.getInteger(), 20);
  EXPECT_EQ(parent.getCount("deep"), 2);
  EXPECT_EQ(children[0].getInteger(), 10);
  // The nodes are detached now that their containers are gone.
  EXPECT_EQ(member.getKey(), "");
  // The link to the parent has to be cleared when the container goes; otherwise this would follow
  // a pointer to a node that no longer exists. -1 is the answer of an empty document.
  EXPECT_EQ(element.getParent().getType(), -1);
}

TEST(JsonDocument, ParseKeepsTheRootCreateReplacesIt) {
  JsonDocument first;
  ASSERT_TRUE(first.parse("{'a':1}"));
  JsonDocument sharer = first;
  JsonDocument oldMember = first.getMember("", "a");
  // The root is refilled in place, so sharer changes with it, while the old value 1 lives on
  // through oldMember.
  ASSERT_TRUE(first.parse("{'b':2}"));
  EXPECT_EQ(sharer.toJson(), "{\"b\":2}");
  EXPECT_EQ(oldMember.getInteger(), 1);

  // create gives first a new root, so from here on sharer keeps the content of the old one.
  ASSERT_TRUE(first.create("{\"c\":3}"));
  EXPECT_EQ(first.toJson(), "{\"c\":3}");
  EXPECT_EQ(sharer.toJson(), "{\"b\":2}");
  ASSERT_TRUE(first.createW(u"[1]"));
  // The comma promises another element, so the scan fails. The fresh root was an object and has
  // become an array by then, which is why the emptied result is [] and not {}.
  EXPECT_FALSE(first.create("[1,]"));
  EXPECT_EQ(first.toJson(), "[]");
  EXPECT_TRUE(first.createW());
  EXPECT_EQ(first.toJson(), "{}");
}

TEST(JsonDocument, RemovedNodeSurvivesInAnotherDocument) {
  JsonDocument d;
  ASSERT_TRUE(d.parse("{'keep':{'v':[1,2,3]},'x':1}"));
  JsonDocument kept = d.getMember("", "keep");
  EXPECT_TRUE(d.removeMember("", "keep"));
  EXPECT_EQ(d.toJson(), "{\"x\":1}");
  EXPECT_EQ(kept.toJson(), "{\"v\":[1,2,3]}");
  // The removed subtree is still a full tree: paths resolve in it and edits work.
  kept.setInteger("v.[0]", 9);
  EXPECT_EQ(kept.getInteger("v.[0]"), 9);
}

// However the tree that held it goes away (wholesale for a scanned tree, node
// by node for a built one), a subtree that another document holds survives,
// detached, with everything below it.
TEST(JsonDocument, HeldSubtreeSurvivesEveryWayItsTreeGoes) {
  struct Build {
    const char *name;
    void (*make)(JsonDocument &);
  };
  // Both builds must give the same "list", whose element 1 is {"v":[1,2,3]}; the checks in the
  // loop rely on it.
  const Build builds[] = {
      {"scanned",
       [](JsonDocument &d) {
         ASSERT_TRUE(d.parse("{'list':[0,{'v':[1,2,3]}],'x':1}"));
       }},
      {"converted array",
       [](JsonDocument &d) {
         ASSERT_TRUE(d.create());
         ASSERT_TRUE(d.setInteger("list.[0]", 0));
         // Index 2 comes first on purpose: v is padded to [null,null,3], and the next two calls
         // fill the gaps.
         ASSERT_TRUE(d.setInteger("list.[1].v.[2]", 3));
         ASSERT_TRUE(d.setInteger("list.[1].v.[0]", 1));
         ASSERT_TRUE(d.setInteger("list.[1].v.[1]", 2));
         ASSERT_TRUE(d.setInteger("x", 1));
       }},
  };
  struct Loss {
    const char *name;
    void (*drop)(JsonDocument &);
  };
  // Every entry makes element 1 of "list" leave the tree, by emptying or replacing the root, the
  // list or the element itself. Where the call reports success, that is checked too.
  const Loss losses[] = {
      {"parse", [](JsonDocument &d) { EXPECT_TRUE(d.parse("{'y':2}")); }},
      {"create", [](JsonDocument &d) { EXPECT_TRUE(d.create("[]")); }},
      {"clear", [](JsonDocument &d) { d.clear(); }},
      {"clearNode", [](JsonDocument &d) { d.clearNode("list"); }},
      {"retyped", [](JsonDocument &d) { EXPECT_TRUE(d.setNull("list")); }},
      {"removeElement",
       [](JsonDocument &d) { EXPECT_TRUE(d.removeElement("list", 1)); }},
      {"setElement",
       [](JsonDocument &d) {
         EXPECT_TRUE(d.setElement("list", 1, d.newInteger(7)));
       }},
      {"merge",
       [](JsonDocument &d) { EXPECT_TRUE(d.merge("", "{\"list\":5}")); }},
  };
  // Two builds, eight losses and two ways of holding give 32 runs, each with a new document.
  for (const Build &build : builds) {
    for (const Loss &loss : losses) {
      for (const bool byHandle : {false, true}) {
        SCOPED_TRACE(std::string(build.name) + " / " + loss.name +
                     (byHandle ? " / setHandle" : " / getElement"));
        JsonDocument d;
        build.make(d);
        JsonDocument held;
        if (byHandle)
          held.setHandle(d.getElement("list", 1).getHandle());
        else
          held = d.getElement("list", 1);
        // An ASSERT that fails inside a builder leaves only that lambda, so the starting state is
        // checked again here before anything is dropped.
        ASSERT_EQ(held.toJson(), "{\"v\":[1,2,3]}");
        loss.drop(d);
        EXPECT_EQ(held.toJson(), "{\"v\":[1,2,3]}");
        EXPECT_EQ(held.getParent().getType(), -1);
        // Links inside the held subtree must survive although the link above it is cut: the parent
        // of "v" is still the held node.
        EXPECT_EQ(held.getParent("v").getHandle(), held.getHandle());
        // Index 3 is one past the end, so the array has to grow from three elements to four after
        // its old tree is gone.
        EXPECT_TRUE(held.setInteger("v.[3]", 4));
        EXPECT_EQ(held.getCount("v"), 4);
      }
    }
  }
}

// A scan's nodes may all go while the root that received them lives on; the
// root must stay sound for every later release or reuse, and so must every
// other document.
TEST(JsonDocument, RootOutlivesTheLastNodeOfItsScan) {
  struct Removal {
    const char *name;
    void (*run)(JsonDocument &);
    const char *left;
  };
  // Each entry fills d with a scan and then removes everything below the root; left is the text
  // that must remain.
  const Removal removals[] = {
      {"removeElement",
       [](JsonDocument &d) {
         ASSERT_TRUE(d.parse("[\"x\"]"));
         EXPECT_TRUE(d.removeElement("", 0));
       },
       "[]"},
      {"removeMember",
       [](JsonDocument &d) {
         ASSERT_TRUE(d.parseW(u"{\"a\":1}"));
         EXPECT_TRUE(d.removeMember("", "a"));
       },
       "{}"},
      {"createW and removeElement",
       [](JsonDocument &d) {
         ASSERT_TRUE(d.createW(u"[1]"));
         EXPECT_TRUE(d.removeElement("", 0));
       },
       "[]"},
      {"one of two removed, the other held and dropped",
       [](JsonDocument &d) {
         // The local document a is the last holder of its node, which therefore goes when the
         // lambda returns, after both removals.
         ASSERT_TRUE(d.parse("{a:[1],b:2}"));
         JsonDocument a = d.getMember("", "a");
         EXPECT_TRUE(d.removeMember("", "b"));
         EXPECT_TRUE(d.removeMember("", "a"));
         EXPECT_EQ(a.toJson(), "[1]");
       },
       "{}"},
      {"detach, then clear the detached",
       [](JsonDocument &d) {
         ASSERT_TRUE(d.parse("[[1]]"));
         JsonDocument e = d.getElement("", 0);
         // After detach, e alone holds the inner array, so clear lets go of the last node of the
         // scan.
         e.detach();
         e.clear();
       },
       "[]"},
  };
  struct Ending {
    const char *name;
    void (*run)(JsonDocument &);
    const char *left; // null: as the removal left it
    bool keepsRoot;   // documents sharing the root see what d sees
  };
  // The expected text does not depend on the removal unless left is null. setBool("b") finds [] or
  // {} as the root and must convert the array, so both end as {"b":true}. An empty document writes
  // no text at all, hence "" for clear.
  const Ending endings[] = {
      {"destroy", [](JsonDocument &) {}, nullptr, true},
      {"clear", [](JsonDocument &d) { d.clear(); }, "", false},
      {"parse", [](JsonDocument &d) { EXPECT_TRUE(d.parse("[2]")); }, "[2]",
       true},
      {"create", [](JsonDocument &d) { EXPECT_TRUE(d.create("{\"c\":3}")); },
       "{\"c\":3}", false},
      {"setBool", [](JsonDocument &d) { EXPECT_TRUE(d.setBool("b", true)); },
       "{\"b\":true}", true},
      {"setNull of the root", [](JsonDocument &d) { EXPECT_TRUE(d.setNull()); },
       "null", true},
  };
  for (const Removal &removal : removals) {
    for (const Ending &ending : endings) {
      SCOPED_TRACE(std::string(removal.name) + " / " + ending.name);
      JsonDocument bystander;
      ASSERT_TRUE(bystander.parse("[\"hello\",\"world\"]"));
      {
        JsonDocument d;
        removal.run(d);
        EXPECT_EQ(d.toJson(), removal.left);
        // A second holder of the root, taken before the ending, shows whether the ending changed
        // the root in place or replaced it.
        JsonDocument sharer = d;
        ending.run(d);
        EXPECT_EQ(d.toJson(), ending.left ? ending.left : removal.left);
        // Where the ending gives d another root or none, sharer must still show what the removal
        // left.
        EXPECT_EQ(sharer.toJson(),
                  ending.keepsRoot ? d.toJson() : removal.left);
      }
      // Fresh scans take the storage that went, if any.
      for (int i = 0; i < 4; ++i) {
        JsonDocument churn;
        EXPECT_TRUE(churn.parse("[\"XXXXXXXXXXXXXXXXXXXXXXXX\",[]]"));
      }
      // If storage still used by bystander had been given back, the scans above could have written
      // their X text over it.
      EXPECT_EQ(bystander.toJson(), "[\"hello\",\"world\"]");
    }
  }
}

TEST(JsonDocument, BuildingDocuments) {
  JsonDocument d;
  ASSERT_TRUE(d.parse("{'a':1}"));
  const std::string before = d.toJson();
  EXPECT_EQ(d.newNull().toJson(), "null");
  EXPECT_EQ(d.newObject().toJson(), "{}");
  EXPECT_EQ(d.newArray().toJson(), "[]");
  EXPECT_EQ(d.newBool(true).getLiteral(), "true");
  EXPECT_EQ(d.newInteger(-5).getLiteral(), "-5");
  // The literal is a rounded decimal, as its last digit shows, and does not carry every digit of
  // the double.
  EXPECT_EQ(d.newReal(2.0 / 3).getLiteral(), "0.6666666666667");
  // U+4E2D in little-endian order is 2D 4E, followed by the two-byte terminator.
  EXPECT_EQ(d.newString(platform::programText("中")).getStringW(),
            (Utf16Bytes{0x2D, 0x4E, 0, 0}));
  // The explicit length 5 puts the NUL and "cd" into the string; without it the literal would
  // already end at "ab", and the cut would go untested.
  EXPECT_EQ(d.newStringW(std::u16string(u"ab\0cd", 5)).getString(), "ab");
  EXPECT_EQ(d.toJson(), before);
  // The maker methods do not use the document they are called on, so an empty one serves as well.
  EXPECT_EQ(JsonDocument().newInteger(1).getInteger(), 1);
}

TEST(JsonDocument, EmptyDocumentAnswersAsMissing) {
  JsonDocument empty;
  EXPECT_EQ(empty.getType(), -1);
  EXPECT_EQ(empty.getCount(), 0);
  EXPECT_FALSE(empty.has("a"));
  EXPECT_EQ(empty.getString(), "");
  EXPECT_EQ(empty.toJson(), "");
  // Even the empty path fails here, as there is no root node that could take the value.
  EXPECT_FALSE(empty.setString("", "x"));
  EXPECT_FALSE(empty.merge("", "{\"a\":1}"));
  EXPECT_FALSE(empty.sortKeys());
  EXPECT_EQ(empty.cloneNode().getType(), -1);
  // These two return nothing; the point is that they can be called without a root.
  empty.detach();
  empty.clearNode();
  // Parsing gives an empty document its root, so it is usable again after all the failed calls.
  EXPECT_TRUE(empty.parseW(u"{\"a\":1}"));
  EXPECT_EQ(empty.getInteger("a"), 1);
}

} // namespace
} // namespace fotoloom
