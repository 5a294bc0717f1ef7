/*
 * Exercises the node store from the bottom up: key hashes and bucket arithmetic, then member
 * tables and lists, then arenas, whole trees and handles. Nodes are built by hand or by scanInto,
 * and the results are held against simple models such as a list of names or a vector of flags.
 * Reference counts set the order of calls: a new node starts with one reference, putMember passes
 * it to the object, and releasing a root lets go of what nothing else holds. A test that still
 * needs a node afterwards takes its own reference first.
 */
#include "json/json_node.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "json/node_handles.h"
#include "json/scanner.h"

namespace fotoloom {
namespace {

std::u16string keyName(int k) {
  std::u16string name = u"k";
  for (char c : std::to_string(k))
    name += static_cast<char16_t>(c);
  return name;
}

// The names are copied into strings of their own, so the result can be compared after the object
// has changed.
std::vector<std::u16string> orderOf(const JsonNode *object) {
  std::vector<std::u16string> names;
  for (std::int32_t i = 0; i < childCount(object); ++i)
    names.emplace_back(keyOf(childAt(object, i)));
  return names;
}

TEST(KeyHash, FollowsTheByteRule) {
  // Over the UTF-16LE bytes from the last to the first: h = h * 31 + byte.
  for (const std::u16string key :
       {u"", u"a", u"ab", u"abc", u"\u4e2d\u6587x", u"crossDomainUrlList",
        u"abcd", u"\u00ffbcde", u"abcdef\uffff", u"0123456789abcdefg"}) {
    // The high byte of a unit comes before its low byte because the walk is backwards. For "ab": b
    // gives 0, then 98; a gives 98 * 31 + 0 = 3038, then 3038 * 31 + 97 = 94275. Longer keys wrap
    // modulo 2^32.
    std::uint32_t expected = 0;
    for (std::size_t i = key.size(); i-- > 0;) {
      expected = expected * 31 + (key[i] >> 8);
      expected = expected * 31 + (key[i] & 0xFF);
    }
    EXPECT_EQ(keyHash(key), expected);
  }
}

TEST(KeyHash, BlockwiseHashInABufferMatches) {
  std::mt19937 random(5);
  std::u16string buffer(4096, u'\0');
  // A quarter of the units are drawn from the full range, a quarter from below 0x100 and half are
  // lowercase letters, so high bytes are sometimes zero and sometimes not.
  for (char16_t &unit : buffer) {
    const auto pick = random() % 4;
    unit = static_cast<char16_t>(pick == 0   ? random() % 0x10000
                                 : pick == 1 ? random() % 0x100
                                             : u'a' + random() % 26);
  }
  const char16_t *end = buffer.data() + buffer.size();
  for (int round = 0; round < 20000; ++round) {
    // Lengths run from 0 to 40. Every fourth round ends the key 0 to 7 units before the end of the
    // buffer; the start cannot fall below zero, since at most 47 of the 4096 units are subtracted.
    const std::size_t length = random() % 41;
    // Near the end too, where the whole-block read must give way.
    const std::size_t start = round % 4 == 0
                                  ? buffer.size() - length - random() % 8
                                  : random() % (buffer.size() - length);
    const std::u16string_view key(buffer.data() + start, length);
    EXPECT_EQ(keyHashInBuffer(key, end), keyHash(key))
        << start << " " << length;
  }
}

TEST(MemberTable, BucketIndexIsTheRemainder) {
  std::mt19937 random(3);
  // These are the sizes a table takes as it grows: 11, 23, 47, 95 and so on. The top bit of the
  // hash is dropped before the division, so with 11 buckets 0x80000000 goes to bucket 0 and
  // 0xFFFFFFFF, taken as 2147483647, to bucket 1.
  for (std::int32_t count = 11; count < 100000000; count = count * 2 + 1) {
    const std::uint64_t reciprocal = bucketReciprocal(count);
    for (const std::uint32_t hash :
         {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu,
          static_cast<std::uint32_t>(count),
          static_cast<std::uint32_t>(count - 1)})
      EXPECT_EQ(bucketIndex(hash, count, reciprocal),
                static_cast<std::int32_t>((hash & 0x7FFFFFFFu) %
                                          static_cast<std::uint32_t>(count)));
    for (int round = 0; round < 20000; ++round) {
      const std::uint32_t hash = random();
      ASSERT_EQ(bucketIndex(hash, count, reciprocal),
                static_cast<std::int32_t>((hash & 0x7FFFFFFFu) %
                                          static_cast<std::uint32_t>(count)))
          << hash << " % " << count;
    }
  }
}

TEST(MemberTable, GrowsAtTheNinthAndEighteenthMemberKeepingOrder) {
  JsonNode *object = newObjectNode(nullptr);
  // The reference is used across several growths, so the table itself has to stay in place while
  // its bucket count changes.
  MemberTable &table = *object->value.table;
  std::vector<std::u16string> expected;
  for (int k = 0; k < 40; ++k) {
    // Checked before the put, when the table holds k members: eight still fit in 11 buckets, and
    // the ninth put brings 23.
    EXPECT_EQ(table.bucketCount, k <= 8    ? 11
                                 : k <= 17 ? 23
                                 : k <= 35 ? 47
                                           : 95)
        << k;
    ASSERT_TRUE(putMember(object, keyName(k), newIntegerNode(nullptr, k)));
    expected.push_back(keyName(k));
    EXPECT_EQ(table.count, k + 1);
    EXPECT_EQ(orderOf(object), expected);
  }
  // Three quarters of 95, rounded down. The same rule gives 8, 17 and 35 for 11, 23 and 47
  // buckets, which are the growth points checked in the loop.
  EXPECT_EQ(table.threshold, 71);
  for (int k = 0; k < 40; ++k) {
    const JsonNode *member = findMember(table, keyName(k));
    ASSERT_NE(member, nullptr);
    EXPECT_EQ(member->value.integer, k);
    EXPECT_EQ(member->parent, object);
  }
  release(object);
}

TEST(MemberTable, ReplacingKeepsThePlaceAndKeysAreCaseSensitive) {
  // Three members leave the table at its first 11 buckets, while twelve have already made it grow
  // to 23, so the same rules are checked before and after a growth.
  for (int size : {3, 12}) {
    SCOPED_TRACE(size);
    JsonNode *object = newObjectNode(nullptr);
    for (int k = 0; k < size; ++k)
      putMember(object, keyName(k), newIntegerNode(nullptr, k));
    JsonNode *old = findMember(*object->value.table, keyName(1));
    // Must come before the put: replacing drops the table's hold on the old member, and without
    // this reference the reads of `old` further down would touch a node that is gone.
    addRef(old);
    ASSERT_TRUE(putMember(object, keyName(1), newStringNode(nullptr, u"new")));
    EXPECT_EQ(childCount(object), size);
    EXPECT_EQ(keyOf(childAt(object, 1)), keyName(1));
    EXPECT_EQ(textOf(childAt(object, 1)), u"new");
    // The replaced member survives in its other holder, detached.
    EXPECT_EQ(old->parent, nullptr);
    EXPECT_EQ(old->key, nullptr);
    EXPECT_EQ(old->value.integer, 1);
    release(old);

    ASSERT_TRUE(putMember(object, u"a", newIntegerNode(nullptr, 1)));
    ASSERT_TRUE(putMember(object, u"A", newIntegerNode(nullptr, 2)));
    EXPECT_EQ(findMember(*object->value.table, u"a")->value.integer, 1);
    EXPECT_EQ(findMember(*object->value.table, u"A")->value.integer, 2);
    EXPECT_EQ(findMember(*object->value.table, u"b"), nullptr);

    // The removed node is handed back with its reference, so the caller has to release it. A key
    // that is not there gives null.
    JsonNode *erased = eraseMember(*object->value.table, u"a");
    ASSERT_NE(erased, nullptr);
    EXPECT_EQ(erased->parent, nullptr);
    release(erased);
    EXPECT_EQ(findMember(*object->value.table, u"a"), nullptr);
    EXPECT_EQ(eraseMember(*object->value.table, u"a"), nullptr);
    // Two members were added and one removed. The later one, A, moves down from index size + 1 to
    // size, so the order has no gap.
    EXPECT_EQ(childCount(object), size + 1);
    EXPECT_EQ(keyOf(childAt(object, size)), u"A");
    release(object);
  }
}

// Past kLinearMembers a table finds members through its buckets; removals
// in any order must leave every other member findable.
TEST(MemberTable, BigTablesFindEveryMemberThroughRemovalsAndReplacements) {
  JsonNode *object = newObjectNode(nullptr);
  constexpr int kMembers = 300;
  for (int k = 0; k < kMembers; ++k)
    ASSERT_TRUE(putMember(object, keyName(k), newIntegerNode(nullptr, k)));
  MemberTable &table = *object->value.table;
  // The model that the table is compared with: one flag per key, updated beside each put and each
  // removal.
  std::vector<bool> present(kMembers, true);
  std::mt19937 random(11);
  for (int round = 0; round < 400; ++round) {
    const int k = static_cast<int>(random() % kMembers);
    // One round in three puts and the other two remove, so the table thins out while puts both
    // replace members and bring removed ones back.
    if (round % 3 == 0) {
      ASSERT_TRUE(
          putMember(object, keyName(k), newIntegerNode(nullptr, k + 1000)));
      present[k] = true;
    } else {
      JsonNode *erased = eraseMember(table, keyName(k));
      EXPECT_EQ(erased != nullptr, present[static_cast<std::size_t>(k)]) << k;
      // Reached with null too, when the key had already been removed, so release has to accept it.
      release(erased);
      present[k] = false;
    }
    // Looks up all 300 keys after each single change, so a removal that loses another member shows
    // in the round that caused it.
    for (int j = 0; j < kMembers; ++j) {
      const JsonNode *member = findMember(table, keyName(j));
      ASSERT_EQ(member != nullptr, present[static_cast<std::size_t>(j)])
          << "round " << round << " key " << j;
      if (member != nullptr) {
        // A member holds k from the first fill or k + 1000 from a later put. Keys stay below 300,
        // so the remainder is k in both cases.
        EXPECT_EQ(member->value.integer % 1000, j);
      }
    }
  }
  EXPECT_EQ(childCount(object), static_cast<std::int32_t>(std::count(
                                    present.begin(), present.end(), true)));
  release(object);
}

TEST(NodeList, GrowthAndIndexRules) {
  NodeList list;
  std::vector<JsonNode *> nodes;
  for (int k = 0; k < 20; ++k)
    nodes.push_back(newIntegerNode(nullptr, k));
  for (int k = 0; k < 18; ++k) {
    EXPECT_EQ(listAppend(nullptr, list, nodes[k]), k);
    // A full list goes to twice its capacity plus one: the ninth append gives 17 slots and the
    // eighteenth gives 35.
    EXPECT_EQ(list.capacity, k < 8 ? 8 : k < 17 ? 17 : 35);
  }
  // With 18 items, 18 is the last index that an insert accepts, where it acts as an append; 19
  // would leave a gap. A refused insert returns -1, an accepted one the index of the new item.
  EXPECT_EQ(listInsert(nullptr, list, 19, nodes[18]), -1);
  EXPECT_EQ(listInsert(nullptr, list, -1, nodes[18]), -1);
  EXPECT_EQ(listInsert(nullptr, list, 0, nodes[18]), 0);
  EXPECT_EQ(listInsert(nullptr, list, list.count, nodes[19]), 19);
  EXPECT_EQ(listAt(list, 0), nodes[18]);
  EXPECT_EQ(listAt(list, 1), nodes[0]);
  EXPECT_EQ(listAt(list, 20), nullptr);
  EXPECT_EQ(listAt(list, -1), nullptr);
  EXPECT_TRUE(listRemoveItem(list, nodes[18]));
  EXPECT_FALSE(listRemoveItem(list, nodes[18]));
  EXPECT_FALSE(listRemoveAt(list, list.count));
  EXPECT_TRUE(listRemoveAt(list, 0));
  EXPECT_EQ(listAt(list, 0), nodes[1]);
  EXPECT_EQ(list.count, 18);
  listFreeSlots(list);
  // The list held plain pointers: each of the twenty nodes is released once here, including the
  // two that were removed from the list above.
  for (JsonNode *node : nodes)
    release(node);
}

TEST(Store, TextsAndKeysOfEveryShortLengthAreCopiedWhole) {
  std::u16string source;
  // Every third unit fits in one byte and the others do not, so from length 2 on each text mixes
  // both sorts.
  for (int k = 0; k < 48; ++k)
    source += static_cast<char16_t>(k % 3 == 0 ? u'a' + k : 0x4e00 + k);
  Arena *arena = Arena::open(4096);
  for (std::size_t length = 0; length <= source.size(); ++length) {
    const std::u16string_view text(source.data(), length);
    for (Arena *from : {static_cast<Arena *>(nullptr), arena}) {
      JsonNode *node = newStringNode(from, text);
      ASSERT_NE(node, nullptr);
      EXPECT_EQ(textOf(node), text);
      // Reads one past the length: a stored text ends with a zero unit that its length does not
      // count.
      EXPECT_EQ(nodeText(node)[length], u'\0');
      JsonNode *object = newObjectNode(from);
      ASSERT_TRUE(putMember(object, text, node));
      EXPECT_EQ(keyOf(childAt(object, 0)), text);
      release(object);
    }
  }
  arena->seal();
}

// A scan that reports its progress leaves little of its last chunk unused,
// whether its storage comes at an even rate or not.
TEST(Arena, ChunksFollowTheRateOfTheWork) {
  struct Case {
    const char *name;
    // Bytes taken per unit of work in each tenth of it.
    int rate[10];
    // The unused part may be at most this share of the used part.
    double unused;
  } cases[] = {
      {"even", {8, 8, 8, 8, 8, 8, 8, 8, 8, 8}, 1.0 / 16},
      {"alternating", {4, 12, 4, 12, 4, 12, 4, 12, 4, 12}, 1.0 / 16},
      {"sparse end", {8, 8, 8, 8, 8, 8, 8, 8, 1, 1}, 1.0 / 8},
      {"dense end", {2, 2, 2, 2, 2, 2, 2, 2, 16, 16}, 1.0 / 16},
      {"small", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, 1.0 / 8},
  };
  constexpr std::size_t kWork = 400000;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Arena *arena = Arena::open(kWork / 8, kWork);
    // Even the case "small" takes 400,000 bytes; its limit is then 50,000 unused bytes plus the
    // fixed 8 KB.
    ASSERT_NE(arena, nullptr);
    std::size_t used = 0;
    // Blocks of whole multiples of 8 bytes, as the arena hands out.
    for (std::size_t done = 0; done < kWork; done += 8) {
      // Progress is reported before the take, so a chunk opened by that take can be sized from the
      // work done so far.
      arena->noteProgress(done);
      const auto bytes =
          static_cast<std::size_t>(8 * c.rate[done * 10 / kWork]);
      ASSERT_NE(arena->take(bytes), nullptr);
      used += bytes;
    }
    const std::size_t reserved = arena->reservedBytes();
    EXPECT_GE(reserved, used);
    EXPECT_LE(static_cast<double>(reserved - used),
              c.unused * static_cast<double>(used) + 8 * 1024)
        << reserved << " for " << used;
    // The blocks were taken directly and no node was built in them, so one is counted by hand;
    // nodesFreed(1) gives it back at the end. Nothing uses the arena after that.
    arena->nodeMade();
    ASSERT_TRUE(arena->seal());
    arena->dropClaim();
    arena->nodesFreed(1);
  }
}

TEST(Store, EmptyingKeepsKindAndDropsContent) {
  JsonNode *object = newObjectNode(nullptr);
  ASSERT_EQ(
      scanInto(object, u"{\"a\":1,\"b\":[1,2]}", false, ScanVariant::classic),
      kScanOk);
  emptyNode(object);
  EXPECT_EQ(object->kind, JsonKind::Object);
  EXPECT_EQ(childCount(object), 0);
  EXPECT_EQ(findMember(*object->value.table, u"a"), nullptr);
  // An emptied object is not a dead one: its table has to accept new members at once.
  ASSERT_TRUE(putMember(object, u"c", newNullNode(nullptr)));
  EXPECT_EQ(childCount(object), 1);

  JsonNode *null = newNullNode(nullptr);
  EXPECT_EQ(textOf(null), u"null");
  emptyNode(null);
  EXPECT_EQ(null->kind, JsonKind::Null);
  EXPECT_EQ(null->text, nullptr);

  JsonNode *string = newStringNode(nullptr, u"text");
  emptyNode(string);
  EXPECT_EQ(string->kind, JsonKind::String);
  EXPECT_EQ(textOf(string), u"");

  // Converting keeps identity, parent and key.
  JsonNode *member = findMember(*object->value.table, u"c");
  // The node is changed in place, so the pointer that the table holds stays right and the lookup
  // below finds the same node.
  ASSERT_TRUE(makeArray(member));
  EXPECT_EQ(member->kind, JsonKind::Array);
  EXPECT_EQ(member->parent, object);
  EXPECT_EQ(keyOf(member), u"c");
  EXPECT_EQ(findMember(*object->value.table, u"c"), member);
  release(null);
  release(string);
  release(object);
}

TEST(Store, DeepCopyIsIndependentAndRebuildsTextForms) {
  JsonNode *source = newObjectNode(nullptr);
  ASSERT_EQ(scanInto(source, u"{\"z\":1.50,\"a\":[1,{\"x\":tru}],\"m\":\"s\"}",
                     false, ScanVariant::classic),
            kScanOk);
  JsonNode *copy = deepCopy(source);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(orderOf(copy), (std::vector<std::u16string>{u"z", u"a", u"m"}));
  const JsonNode *real = childAt(copy, 0);
  EXPECT_EQ(real->kind, JsonKind::Real);
  EXPECT_EQ(real->value.real, 1.5);
  // The source was written as 1.50; the copy makes its text anew from the value. The raw token tru
  // has no such value and keeps its text.
  EXPECT_EQ(textOf(real), u"1.5");
  const JsonNode *array = childAt(copy, 1);
  EXPECT_EQ(array->parent, copy);
  EXPECT_EQ(childAt(array, 1)->parent, array);
  EXPECT_EQ(textOf(childAt(childAt(array, 1), 0)), u"tru");

  // No node is shared: emptying the source leaves the copy whole.
  std::vector<const JsonNode *> sourceNodes = {childAt(source, 0),
                                               childAt(source, 1)};
  emptyNode(source);
  EXPECT_EQ(childCount(copy), 3);
  for (const JsonNode *node : sourceNodes)
    for (std::int32_t i = 0; i < childCount(copy); ++i)
      EXPECT_NE(childAt(copy, i), node);
  release(source);
  release(copy);
}

// Releasing frees a whole tree, except subtrees that something else holds:
// those survive detached, whether the tree was scanned (arena) or built.
TEST(Store, HeldSubtreesSurviveTheirTree) {
  for (bool scanned : {true, false}) {
    SCOPED_TRACE(scanned);
    JsonNode *root = newObjectNode(nullptr);
    if (scanned) {
      ASSERT_EQ(scanInto(root, u"{\"keep\":{\"deep\":[1,2,3]},\"other\":4}",
                         false, ScanVariant::classic),
                kScanOk);
    } else {
      JsonNode *keep = newObjectNode(nullptr);
      JsonNode *deep = newArrayNode(nullptr);
      for (int k = 1; k <= 3; ++k) {
        JsonNode *n = newIntegerNode(nullptr, k);
        // The list is given no parent here, so adoptChild has to follow to tie the number to
        // `deep`; putMember does both steps for the members below.
        listAppend(nullptr, *deep->value.list, n);
        adoptChild(deep, n);
      }
      putMember(keep, u"deep", deep);
      putMember(root, u"keep", keep);
      putMember(root, u"other", newIntegerNode(nullptr, 4));
    }
    JsonNode *keep = findMember(*root->value.table, u"keep");
    addRef(keep);
    release(root);
    EXPECT_EQ(keep->parent, nullptr);
    EXPECT_EQ(keep->key, nullptr);
    // Only the link upwards is cut: what lies below the held node keeps its place and stays
    // readable until the last release.
    const JsonNode *deep = findMember(*keep->value.table, u"deep");
    ASSERT_NE(deep, nullptr);
    EXPECT_EQ(childCount(deep), 3);
    EXPECT_EQ(childAt(deep, 2)->value.integer, 3);
    release(keep);
  }
}

TEST(Store, DeepNestingIsReleasedWithoutRecursion) {
  std::u16string text(200000, u'[');
  text += std::u16string(200000, u']');
  JsonNode *root = newArrayNode(nullptr);
  ASSERT_EQ(scanInto(root, text, false, ScanVariant::classic), kScanOk);
  // Hold one node of the chain so that the tree is freed node by node.
  JsonNode *middle = root;
  // Ends at the 1001st array of the chain. Releasing the root then takes the 1000 arrays above it,
  // and releasing `middle` the remaining 199,000, so both releases run deep enough to exhaust a
  // stack if each level were a call.
  for (int depth = 0; depth < 1000; ++depth)
    middle = childAt(middle, 0);
  addRef(middle);
  release(root);
  release(middle);
}

TEST(Handles, NameANodeOnlyWhileItIsHeld) {
  JsonNode *node = newObjectNode(nullptr);
  const JsonHandle handle = handleOf(node);
  EXPECT_NE(handle, 0u);
  EXPECT_EQ(handleOf(node), handle);
  EXPECT_EQ(handleOf(nullptr), 0u);
  // Looking a node up by its handle adds a reference, which has to be released separately. Only
  // the release after that one is the last, and from then on the handle gives null.
  JsonNode *again = acquireByHandle(handle);
  EXPECT_EQ(again, node);
  release(again);
  release(node);
  EXPECT_EQ(acquireByHandle(handle), nullptr);
  EXPECT_EQ(acquireByHandle(0), nullptr);
}

} // namespace
} // namespace fotoloom
