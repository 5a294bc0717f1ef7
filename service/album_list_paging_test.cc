/*
 * Checks the two halves of AlbumListPaging separately: the stop rule with bare album counts and
 * totals, and the joining of pages with small JSON replies. The loops ask nextPage() and feed
 * addPage() until 0 comes back, as a caller would.
 */
#include "service/album_list_paging.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace fotoloom {
namespace {

// The numbers of one reply, for the overload that needs no JSON.
struct Page {
  int albums;
  std::optional<std::int64_t> total;
};

TEST(AlbumListPaging, StopsAtAShortPageAnEmptyOneTheTotalOrTheCap) {
  const std::optional<std::int64_t> none;
  struct Case {
    const char *name;
    std::vector<Page> replies; // the service's answers, more than enough
    int pagesRead;
    int albumsRead;
  };
  // The expected numbers follow from the page size of 20. With a total of 45, the pages bring 20,
  // 40 and 45 albums and the third ends the list; with 40, the second full page already does, so
  // the empty third is not asked for.
  const Case cases[] = {
      {"a short last page", {{20, 45}, {20, 45}, {5, 45}, {0, 45}}, 3, 45},
      {"the total reached on a full page",
       {{20, 40}, {20, 40}, {0, 40}},
       2,
       40},
      {"no total: an empty page", {{20, none}, {20, none}, {0, none}}, 3, 40},
      {"one page", {{3, 3}, {0, 3}}, 1, 3},
      {"nothing at all", {{0, none}, {0, none}}, 1, 0},
      {"fewer than the total claims",
       {{20, 100}, {20, 100}, {12, 100}, {20, 100}},
       3,
       52},
      {"a total of 0 is no total", {{20, 0}, {5, 0}}, 2, 25},
      {"the total of a later page", {{20, none}, {20, 40}, {20, 40}}, 2, 40},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    AlbumListPaging paging;
    int asked = 0;
    while (paging.nextPage() != 0) {
      // Fails the case instead of reading past the replies if the paging does not stop in time.
      ASSERT_LT(asked, static_cast<int>(c.replies.size()));
      EXPECT_EQ(paging.nextPage(), asked + 1);
      const Page &page = c.replies[asked++];
      const bool more = paging.addPage(page.albums, page.total);
      EXPECT_EQ(more, !paging.done());
    }
    EXPECT_EQ(paging.pagesRead(), c.pagesRead);
    EXPECT_EQ(paging.albumsRead(), c.albumsRead);
    // A page offered after the end must change nothing, so the count of pages is compared again.
    EXPECT_FALSE(paging.addPage(20, std::nullopt)) << "done stays done";
    EXPECT_EQ(paging.pagesRead(), c.pagesRead);
  }
}

TEST(AlbumListPaging, AServiceThatNeverEndsIsCutOff) {
  AlbumListPaging paging;
  int pages = 0;
  // The bound of 10,000 lets the test fail rather than hang if the cap of 500 pages does not work.
  while (paging.nextPage() != 0 && pages < 10'000) {
    paging.addPage(kAlbumListPageSize, std::nullopt);
    ++pages;
  }
  EXPECT_EQ(pages, kMaxAlbumListPages);
}

// One reply of page `page`: `albums` albums numbered from `first`.
JsonDocument reply(int first, int albums, int total) {
  std::string list;
  for (int i = first; i < first + albums; ++i) {
    // The ids are strings holding the running number, so the position of each album in the joined
    // list can be checked.
    list += (list.empty() ? "" : ",") + std::string(R"({"album_id":")") +
            std::to_string(i) + R"(","caption":"album )" + std::to_string(i) +
            "\"}";
  }
  JsonDocument document;
  EXPECT_TRUE(document.parse(R"({"code":0,"data":{"total":)" +
                                 std::to_string(total) + R"(,"album_list":[)" +
                                 list + "]}}",
                             true));
  return document;
}

TEST(AlbumListPaging, JoinsThePagesIntoOneListInReplyOrder) {
  AlbumListPaging paging;
  JsonDocument page = reply(0, 20, 45);
  EXPECT_TRUE(paging.addPage(page));
  // Overwrites the document that was the first page; albums() must keep its own copy.
  page.parse("{}"); // the caller may reuse its document
  EXPECT_TRUE(paging.addPage(reply(20, 20, 45)));
  EXPECT_FALSE(paging.addPage(reply(40, 5, 45)));

  const JsonDocument &albums = paging.albums();
  ASSERT_EQ(albums.getCount("data.album_list"), 45);
  // Pages start at 0, 20 and 40, so index i must hold id i throughout.
  for (int i = 0; i < 45; ++i) {
    EXPECT_EQ(albums.getString("data.album_list.[" + std::to_string(i) +
                               "].album_id"),
              std::to_string(i));
  }
  EXPECT_EQ(albums.getInteger("data.total"), 45);

  // A reply that is no list (a sign-in page, an error) ends the list.
  AlbumListPaging broken;
  JsonDocument refused;
  refused.parse(R"({"code":"100001","data":null})", true);
  EXPECT_FALSE(broken.addPage(refused));
  EXPECT_EQ(broken.albumsRead(), 0);
  EXPECT_EQ(broken.albums().getCount("data.album_list"), 0);
}

} // namespace
} // namespace fotoloom
