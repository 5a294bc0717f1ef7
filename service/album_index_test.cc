#include "service/album_index.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "testing/test_files.h"

namespace fotoloom {
namespace {

namespace fs = std::filesystem;
using platform::wideFromUtf8;

// An album folder: host path for the test, program path for the index.
class AlbumIndexTest : public ::testing::Test {
protected:
  void SetUp() override { root_ = testing::makeTempFolder("album-index"); }
  void TearDown() override { fs::remove_all(root_); }

  std::u16string folder() const {
    std::string path = root_.string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return wideFromUtf8(path);
  }
  fs::path host(std::string_view utf8) const {
    return root_ / fs::path(std::u8string(utf8.begin(), utf8.end()));
  }
  // A photo file of `length` bytes.
  void photo(std::string_view utf8Name, std::size_t length) const {
    std::ofstream(host(utf8Name), std::ios::binary) << std::string(length, 'x');
  }
  void indexFile(std::string_view content) const {
    std::ofstream(host(AlbumIndex::kFileName), std::ios::binary) << content;
  }
  std::string indexText() const {
    return testing::readFileBytes(host(AlbumIndex::kFileName));
  }
  // The records waiting in the journal.
  std::size_t journalLines() const {
    const std::string text =
        testing::readFileBytes(host(AlbumIndex::kJournalName));
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
  }

  fs::path root_;
};

#ifdef _WIN32
// Explorer shows a file by its attribute, not by its name: the index and
// its journal stay hidden through every record and every fold of the
// journal into the index, which replaces the index each time.
TEST_F(AlbumIndexTest, TheIndexAndItsJournalStayHiddenOnWindows) {
  const auto hidden = [&](std::string_view name) {
    const DWORD attributes = GetFileAttributesW(host(name).wstring().c_str());
    return attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
  };
  AlbumIndex index(folder());
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const std::string name = std::to_string(round) + ".jpg";
    photo(name, 2);
    index.record(wideFromUtf8(name), "large", 2);
    EXPECT_TRUE(hidden(AlbumIndex::kJournalName));
    ASSERT_TRUE(index.flush());
    EXPECT_TRUE(hidden(AlbumIndex::kFileName));
  }
}
#endif

// The index finds a photo's file by the photo's id under any name, keeps
// one file per id (also across the journal) and its digest; entries of
// older indexes, without an id, are the photos of their own names.
TEST_F(AlbumIndexTest, FindsEachPhotosOneFileByItsId) {
  photo("a.jpg", 3);
  photo("2016-05-01 猫.jpg", 3);
  indexFile(R"({"version":1,"photos":[{"name":"a.jpg","size":"large",)"
            R"("bytes":3},{"name":"b.jpg","size":"large","bytes":4}]})");
  {
    AlbumIndex index(folder(), "42");
    const auto old = index.savedPhoto(u"a.jpg", "large");
    ASSERT_TRUE(old.has_value());
    EXPECT_EQ(old->name, u"a.jpg");
    EXPECT_FALSE(index.savedPhoto(u"a.jpg", "mw690").has_value());
    EXPECT_FALSE(index.savedPhoto(u"b.jpg", "large").has_value()); // no file
    index.record(u"2016-05-01 猫.jpg",
                 {"large", 3, u"a.jpg", "ab12", {}, {}, {}});
    EXPECT_EQ(index.size(), 2u); // a.jpg's entry went
    EXPECT_FALSE(index.isSaved(u"a.jpg", "large"));
  }
  for (const bool flushed : {false, true}) {
    SCOPED_TRACE(flushed ? "from the index" : "from the journal");
    AlbumIndex index(folder(), "42");
    const auto saved = index.savedPhoto(u"a.jpg", "large");
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->name, u"2016-05-01 猫.jpg");
    EXPECT_EQ(saved->photo.sha256, "ab12");
    EXPECT_EQ(index.photos().size(), 2u);
    EXPECT_FALSE(AlbumIndex(folder(), "43").savedPhoto(u"a.jpg", "large"));
    ASSERT_TRUE(index.flush());
  }
  EXPECT_EQ(indexText().find("\"name\":\"a.jpg\""), std::string::npos);
}

// A folder that held another album (the names of the list moved on) does
// not let that album's records skip this one's photos of the same name;
// records of an index written before the album keys still count.
TEST_F(AlbumIndexTest, AnotherAlbumsRecordsSkipNothing) {
  photo("a.jpg", 3);
  photo("b.jpg", 4);
  {
    AlbumIndex first(folder(), "42");
    first.record(u"a.jpg", "large", 3);
    ASSERT_TRUE(first.flush());
  }
  EXPECT_TRUE(AlbumIndex(folder(), "42").isSaved(u"a.jpg", "large"));
  EXPECT_FALSE(AlbumIndex(folder(), "43").isSaved(u"a.jpg", "large"));
  {
    // The journal carries the key too.
    AlbumIndex first(folder(), "42");
    first.record(u"b.jpg", "large", 4);
  }
  EXPECT_FALSE(AlbumIndex(folder(), "43").isSaved(u"b.jpg", "large"));
  EXPECT_TRUE(AlbumIndex(folder(), "42").isSaved(u"b.jpg", "large"));

  indexFile(R"({"version":1,"photos":[{"name":"a.jpg","size":"large",)"
            R"("bytes":3}]})");
  std::filesystem::remove(host(std::string(AlbumIndex::kJournalName)));
  EXPECT_TRUE(AlbumIndex(folder(), "43").isSaved(u"a.jpg", "large"));
}

TEST_F(AlbumIndexTest, ARerunSkipsOnlyWhatIsStillThereAtThatSize) {
  photo("a.jpg", 3);
  photo("照片.v2.jpg", 5);
  photo("gone.jpg", 1);
  photo("猫😀 #1.jpg", 6);
  // The two cat names differ only in the emoji. A conversion that turned both into question marks
  // would merge them into one record, and size() would then be 4 instead of 5.
  photo("猫😺 #1.jpg", 7);
  {
    AlbumIndex index(folder());
    EXPECT_EQ(index.size(), 0u);
    index.record(u"a.jpg", "large", 3);
    index.record(u"照片.v2.jpg", "large", 5);
    index.record(u"gone.jpg", "mw690", 1);
    index.record(u"猫😀 #1.jpg", "large", 6);
    index.record(u"猫😺 #1.jpg", "large", 7);
    ASSERT_TRUE(index.flush());
  }
  // Deleted after the flush, so its record stays: size() below is still 5, and only the look at
  // the file itself makes isSaved false.
  fs::remove(host("gone.jpg"));
  // Names are written as UTF-8 and read back whole, also those that code
  // page 936 lacks.
  EXPECT_NE(indexText().find(R"("name":"照片.v2.jpg")"), std::string::npos);
  EXPECT_NE(indexText().find(R"("name":"猫😀 #1.jpg")"), std::string::npos);

  AlbumIndex index(folder());
  EXPECT_EQ(index.size(), 5u);
  EXPECT_TRUE(index.isSaved(u"猫😀 #1.jpg", "large"));
  EXPECT_TRUE(index.isSaved(u"猫😺 #1.jpg", "large"));
  EXPECT_FALSE(index.isSaved(u"猫?? #1.jpg", "large"));
  EXPECT_TRUE(index.isSaved(u"a.jpg", "large"));
  EXPECT_TRUE(index.isSaved(u"照片.v2.jpg", "large"));
  EXPECT_FALSE(index.isSaved(u"a.jpg", "mw690")) << "another size";
  EXPECT_FALSE(index.isSaved(u"gone.jpg", "mw690")) << "file deleted";
  EXPECT_FALSE(index.isSaved(u"new.jpg", "large"));
  // The record still says 3 bytes while the file now has 2.
  fs::resize_file(host("a.jpg"), 2);
  EXPECT_FALSE(index.isSaved(u"a.jpg", "large")) << "file of another length";

  // A new record replaces the old one of that name.
  photo("a.jpg", 4);
  // The name alone is the key: the size segment changes from large to mw690 and the count stays at
  // 5.
  index.record(u"a.jpg", "mw690", 4);
  EXPECT_EQ(index.size(), 5u);
  EXPECT_TRUE(index.isSaved(u"a.jpg", "mw690"));
  EXPECT_FALSE(index.isSaved(u"a.jpg", "large"));
}

TEST_F(AlbumIndexTest, BrokenIndexesSkipNothing) {
  photo("a.jpg", 3);
  const std::string good = R"({"name":"a.jpg","size":"large","bytes":3})";
  struct Case {
    const char *name;
    std::string content;
    std::size_t entries;
  };
  // In the last case b has its length as text, c a negative one, the third entry no name, d a null
  // size, and 7 is no object. Only the good entry remains, hence 1.
  const Case cases[] = {
      {"empty", "", 0},
      {"not JSON", "\x89PNG\r\n", 0},
      {"cut off", R"({"version":1,"photos":[{"name":"a.jpg","si)", 0},
      {"no version", R"({"photos":[)" + good + "]}", 0},
      {"later version", R"({"version":2,"photos":[)" + good + "]}", 0},
      {"version as text", R"({"version":"1","photos":[)" + good + "]}", 0},
      {"photos not a list", R"({"version":1,"photos":7})", 0},
      {"an array", "[" + good + "]", 0},
      {"bad entries left out",
       R"({"version":1,"photos":[{"name":"b","size":"large","bytes":"3"},)"
       R"({"name":"c","size":"large","bytes":-1},{"size":"large","bytes":1},)"
       R"({"name":"d","size":null,"bytes":1},7,)" +
           good + "]}",
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    indexFile(c.content);
    AlbumIndex index(folder());
    EXPECT_EQ(index.size(), c.entries);
    // The photo a.jpg has its 3 bytes in every case, so the answer depends on the index content
    // alone.
    EXPECT_EQ(index.isSaved(u"a.jpg", "large"), c.entries == 1);
  }
  // An index that cannot be read at all.
  fs::remove(host(AlbumIndex::kFileName));
  // A directory under the index's name cannot be read as a file. The file of the last case has to
  // go first, or the directory could not be made.
  fs::create_directory(host(AlbumIndex::kFileName));
  EXPECT_EQ(AlbumIndex(folder()).size(), 0u);
  EXPECT_EQ(AlbumIndex(folder() + u"\\missing").size(), 0u);
}

// Only names of files directly in the folder count: any other would let
// an index skip a photo because of a file somewhere else.
TEST_F(AlbumIndexTest, EntriesThatNameNoFileOfTheFolderAreDropped) {
  photo("a.jpg", 3);
  fs::create_directory(host("sub"));
  photo("sub/b.jpg", 3);
  const std::string elsewhere = "../" + root_.filename().string() + "/a.jpg";
  const std::string names[] = {elsewhere,
                               "",
                               ".",
                               "..",
                               "sub/b.jpg",
                               "sub\\\\b.jpg",
                               "./a.jpg",
                               "a.jpg\\u0000x",
                               "a.jpg:stream",
                               std::string(100 * 1024, 'n'),
                               AlbumIndex::kFileName.data()};
  std::string entries;
  for (const std::string &name : names) {
    entries += R"({"name":")" + name + R"(","size":"large","bytes":3},)";
  }
  indexFile(R"({"version":1,"photos":[)" + entries +
            R"({"name":"a.jpg","size":"large","bytes":3}]})");
  AlbumIndex index(folder());
  EXPECT_EQ(index.size(), 1u);
  EXPECT_TRUE(index.isSaved(u"a.jpg", "large"));
  EXPECT_FALSE(index.isSaved(wideFromUtf8(elsewhere), "large"));
  EXPECT_FALSE(index.isSaved(u"sub/b.jpg", "large"));
  EXPECT_FALSE(index.isSaved(u"sub\\b.jpg", "large"));
  // A name of the longest length a file system allows still counts.
  const std::u16string longest(255, u'\u732B');
  index.record(longest, "large", 3);
  ASSERT_TRUE(index.flush());
  EXPECT_EQ(AlbumIndex(folder()).size(), 2u);
}

// A run may be killed after any photo: every record made before is read
// back by the next run, from the index or from the journal beside it.
TEST_F(AlbumIndexTest, EveryRecordSurvivesAKillAtAnyMoment) {
  AlbumIndex index(folder());
  for (int i = 1; i <= AlbumIndex::kFlushEvery + 1; ++i) {
    index.record(wideFromUtf8(std::to_string(i) + ".jpg"), "large", 1);
    EXPECT_EQ(AlbumIndex(folder()).size(), static_cast<std::size_t>(i));
  }
  // The 32nd record folded the journal into the index; the 33rd began it
  // again.
  EXPECT_NE(indexText().find("32.jpg"), std::string::npos);
  EXPECT_EQ(journalLines(), 1u);
  EXPECT_TRUE(index.flush());
  EXPECT_FALSE(fs::exists(host(AlbumIndex::kJournalName)));
  EXPECT_EQ(AlbumIndex(folder()).size(), 33u);
  EXPECT_TRUE(index.flush()); // nothing waiting
}

// A kill in the middle of an append leaves a line without its end, and a
// kill between the index's write and the journal's removal leaves lines the
// index has too: neither changes what the next run reads.
TEST_F(AlbumIndexTest, AJournalCutShortOrAlreadyFoldedIsReadAsMeant) {
  photo("a.jpg", 3);
  photo("b.jpg", 4);
  indexFile(
      R"({"version":1,"photos":[{"name":"a.jpg","size":"large","bytes":3}]})");
  std::ofstream(host(AlbumIndex::kJournalName), std::ios::binary)
      << R"({"name":"a.jpg","size":"large","bytes":3})"
         "\n"
      << "not json\n"
      << R"({"name":"b.jpg","size":"large","bytes":4})"
         "\n"
      << R"({"name":"c.jpg","size":"large","by)";
  AlbumIndex index(folder());
  EXPECT_EQ(index.size(), 2u);
  EXPECT_TRUE(index.isSaved(u"a.jpg", "large"));
  EXPECT_TRUE(index.isSaved(u"b.jpg", "large"));
  // What the journal added goes into the index at the next write.
  EXPECT_TRUE(index.flush());
  EXPECT_FALSE(fs::exists(host(AlbumIndex::kJournalName)));
  EXPECT_NE(indexText().find("b.jpg"), std::string::npos);
}

// Each write holds the whole index: a big album writes once an eighth of
// it is new (the journal holds the rest meanwhile), not a square of writes.
TEST_F(AlbumIndexTest, ABigIndexIsWrittenOnceAnEighthIsNew) {
  AlbumIndex index(folder());
  std::size_t largestLag = 0;
  for (std::size_t n = 1; n <= 1'000; ++n) {
    index.record(wideFromUtf8(std::to_string(n) + ".jpg"), "large", n);
    if (n % 50 == 0 || n == 32) {
      const std::size_t lag = journalLines();
      const std::size_t allowed = std::max<std::size_t>(
          AlbumIndex::kFlushEvery, n / AlbumIndex::kFlushShare + 1);
      EXPECT_LE(lag, allowed) << n;
      largestLag = std::max(largestLag, lag);
      EXPECT_EQ(AlbumIndex(folder()).size(), n);
    }
  }
  EXPECT_GT(largestLag, static_cast<std::size_t>(AlbumIndex::kFlushEvery));
  EXPECT_TRUE(index.flush());
  EXPECT_EQ(AlbumIndex(folder()).size(), 1'000u);
}

// A folder where the index belongs makes its write fail; the records wait
// for the next write, also with their journal gone. (The album folder
// itself stays: on Windows a run keeps files in it open.)
TEST_F(AlbumIndexTest, AFailedWriteKeepsTheRecordsWaiting) {
  AlbumIndex index(folder());
  index.record(u"a.jpg", "large", 3);
  fs::remove(host(AlbumIndex::kJournalName));
  fs::create_directory(host(AlbumIndex::kFileName));
  EXPECT_FALSE(index.flush());
  fs::remove(host(AlbumIndex::kFileName));
  EXPECT_TRUE(index.flush());
  EXPECT_EQ(AlbumIndex(folder()).size(), 1u);
}

// Ten workers record their photos at once, as the page tasks do; every
// record ends up in the file, which is never left half-written.
TEST_F(AlbumIndexTest, WorkersRecordAtOnce) {
  constexpr int kWorkers = 10;
  constexpr int kPhotos = 64;
  // The files exist before any worker starts. Their lengths run from 0 to 63, so empty photos are
  // covered too.
  for (int w = 0; w < kWorkers; ++w) {
    for (int p = 0; p < kPhotos; ++p) {
      photo(std::to_string(w) + "-" + std::to_string(p) + ".jpg",
            static_cast<std::size_t>(p));
    }
  }
  AlbumIndex index(folder());
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    // The worker number is captured by value because the loop changes it while the threads run;
    // the index outlives them, as they are joined below.
    workers.emplace_back([&, w] {
      for (int p = 0; p < kPhotos; ++p) {
        const std::u16string name =
            wideFromUtf8(std::to_string(w) + "-" + std::to_string(p) + ".jpg");
        // Each name belongs to one worker, so it cannot be recorded yet although its file is
        // there.
        EXPECT_FALSE(index.isSaved(name, "large"));
        index.record(name, "large", static_cast<std::uint64_t>(p));
      }
    });
  }
  for (std::thread &worker : workers) {
    worker.join();
  }
  ASSERT_TRUE(index.flush());
  AlbumIndex reread(folder());
  EXPECT_EQ(reread.size(), static_cast<std::size_t>(kWorkers * kPhotos));
  for (int w = 0; w < kWorkers; ++w) {
    for (int p = 0; p < kPhotos; ++p) {
      EXPECT_TRUE(reread.isSaved(
          wideFromUtf8(std::to_string(w) + "-" + std::to_string(p) + ".jpg"),
          "large"));
    }
  }
  // 640 photos and the index make 641 files; a temporary file left behind would raise the count.
  EXPECT_EQ(testing::filesIn(root_).size(),
            static_cast<std::size_t>(kWorkers * kPhotos + 1));
}

} // namespace
} // namespace fotoloom
