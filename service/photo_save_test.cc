#include "service/photo_save.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "platform/codepage.h"
#include "testing/test_files.h"
#include "testing/test_server.h"

namespace fotoloom {
namespace {

using testing::TestServer;

// The pattern repeats every 251 bytes, a length that shares no factor with power-of-two buffer
// sizes. Byte 4096 is 80, not 0, so a buffer that was lost, repeated or swapped on its way to the
// file changes the bytes and not only the length.
std::string generated(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>(i % 251);
  }
  return bytes;
}

// Whole pictures of each format, as hex for the server's `hex` value: a
// JPEG's end marker may be followed by padding.
const std::string kJpeg = "FFD8FFE000104A464946000101FFDA0008010100003F00"
                          "12FF00FFD9";
const std::string kPng = "89504E470D0A1A0A0000000D4948445200000001000000010806"
                         "0000001F15C4890000000049454E44AE426082";
const std::string kGif =
    "474946383961010001000000002C00000000010001000002024401003B";
const std::string kWebp =
    "524946461400000057454250565038200800000001020304050607"
    "08";

std::string bytesOf(const std::string &hex) {
  std::string bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

class PhotoSaveTest : public ::testing::Test {
protected:
  void SetUp() override { folder_ = testing::makeTempFolder("fotoloom-photo"); }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  // Saves the photo that the server answers for `query` over an earlier
  // copy; the file afterwards.
  std::string saveOverEarlier(const std::string &query, bool &saved) {
    // The unnamed stream closes at the end of this statement, so the earlier copy is complete on
    // disk before savePhoto runs. Opening it also truncates, which resets the file between the
    // cases of a loop.
    std::ofstream(folder_ / "p.jpg", std::ios::binary) << "earlier";
    saved = savePhoto(platform::wideFromUtf8(folder_.string()),
                      server_.url("/large/p.jpg?" + query), {u"p.jpg", "", ""})
                .saved;
    return testing::readFileBytes(folder_ / "p.jpg");
  }

  std::set<std::string> files() const { return testing::filesIn(folder_); }

  TestServer server_;
  std::filesystem::path folder_;
};

TEST_F(PhotoSaveTest, WritesOnlyAWholeBodyOfAnImage) {
  const std::string jpeg = "h=Content-Type:image/jpeg&";
  const struct {
    const char *name;
    std::string query;
    std::string saved; // empty: the earlier copy stays
  } cases[] = {
      {"typed", jpeg + "size=70000", generated(70000)},
      {"typed with parameters", "h=Content-Type:%20IMAGE/Png;%20q=1&body=x",
       "x"},
      {"untyped jpeg", "hex=" + kJpeg, bytesOf(kJpeg)},
      {"jpeg of many pieces",
       "hex=" + kJpeg + std::string(140000, '0') + "FFD9",
       bytesOf(kJpeg + std::string(140000, '0') + "FFD9")},
      {"jpeg cut long after an inner end marker",
       "hex=" + kJpeg + std::string(140000, '0'), ""},
      {"jpeg padded after its end", "hex=" + kJpeg + "0000",
       bytesOf(kJpeg + "0000")},
      {"untyped gif", "hex=" + kGif, bytesOf(kGif)},
      {"untyped webp", "hex=" + kWebp, bytesOf(kWebp)},
      {"png typed as any image", jpeg + "hex=" + kPng, bytesOf(kPng)},
      {"html sent with 200", "h=Content-Type:text/html&body=%3Chtml%3E", ""},
      {"untyped html", "body=%3Chtml%3E%3C/html%3E", ""},
      {"untyped and too short to tell", "body=GIF", ""},
      {"riff that is no webp", "body=RIFF1234WAVEfmt%20", ""},
      {"other type with image bytes",
       "h=Content-Type:application/octet-stream&hex=" + kJpeg, ""},
      {"empty 200", jpeg + "body=", ""},
      {"cut short", jpeg + "size=70000&short=100", ""},
      {"no length on a plain connection", jpeg + "size=70000&nolength=1", ""},
      {"chunked", jpeg + "size=70000&chunked=1", generated(70000)},
      {"error status", "status=404&" + jpeg + "size=100", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    bool saved = false;
    const std::string file = saveOverEarlier(c.query, saved);
    EXPECT_EQ(saved, !c.saved.empty());
    EXPECT_EQ(file, c.saved.empty() ? "earlier" : c.saved);
    EXPECT_EQ(files(), std::set<std::string>{"p.jpg"}); // no temporary file
  }
}

// The file bears the name whole, also characters that code page 936 lacks,
// inside a folder whose name lacks them too.
TEST_F(PhotoSaveTest, SavesUnderTheWholeName) {
  const std::filesystem::path album =
      folder_ / std::filesystem::path(u8"旅行😀");
  std::filesystem::create_directory(album);
  const std::u16string folder =
      platform::wideFromUtf8(folder_.string()) + u"\\旅行😀";
  for (const char16_t *name :
       {u"猫😀 #1.jpg", u"猫😺 #1.jpg", u"Ñandú 100%.jpg"}) {
    EXPECT_TRUE(savePhoto(folder, server_.url("/large/x.jpg?hex=" + kJpeg),
                          {name, "", ""})
                    .saved);
  }
  EXPECT_EQ(
      testing::filesIn(album),
      (std::set<std::string>{"Ñandú 100%.jpg", "猫😀 #1.jpg", "猫😺 #1.jpg"}));
  EXPECT_EQ(
      testing::readFileBytes(album / std::filesystem::path(u8"猫😺 #1.jpg")),
      bytesOf(kJpeg));
}

// The server declares the length of what it has of a cut picture, so only
// the picture's own end tells.
TEST_F(PhotoSaveTest, APictureCutShortOfItsEndIsNotSaved) {
  const struct {
    const char *name;
    std::string whole;
  } formats[] = {
      {"jpeg", kJpeg}, {"png", kPng}, {"gif", kGif}, {"webp", kWebp}};
  for (const auto &format : formats) {
    SCOPED_TRACE(format.name);
    for (const std::string type : {"", "h=Content-Type:image/jpeg&"}) {
      bool saved = true;
      EXPECT_EQ(
          saveOverEarlier(
              type + "hex=" + format.whole.substr(0, format.whole.size() - 4),
              saved),
          "earlier");
      EXPECT_FALSE(saved);
      EXPECT_EQ(files(), std::set<std::string>{"p.jpg"});
    }
  }
  const PhotoSaveResult cut = savePhoto(
      platform::wideFromUtf8(folder_.string()),
      server_.url("/large/p.jpg?hex=" + kJpeg.substr(0, kJpeg.size() - 4)),
      {u"p.jpg", "", ""});
  EXPECT_EQ(cut.outcome.status, 0); // worth another try, then a failure
  EXPECT_NE(cut.outcome.error, 0u);
}

TEST_F(PhotoSaveTest, ACutBodyFailsAloneAndItsConnectionIsDropped) {
  // The server closes only its sending side after the cut body, so a
  // request that still went over that connection would show in its log.
  bool saved = true;
  saveOverEarlier("h=Content-Type:image/jpeg&size=5000&short=1", saved);
  EXPECT_FALSE(saved);
  EXPECT_EQ(saveOverEarlier("h=Content-Type:image/jpeg&size=5000", saved),
            generated(5000));
  EXPECT_TRUE(saved);
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_NE(requests[0].connection, requests[1].connection);
}

// WinHTTP ends a TLS body framed by the close alike with and without
// close_notify, so on Windows such a body never counts.
#ifdef _WIN32
constexpr bool kCloseNotifySeen = false;
#else
constexpr bool kCloseNotifySeen = true;
#endif

// A body without a declared length is whole only when the TLS connection
// says so with close_notify: an end without it may be a cut made by anyone
// on the way.
TEST(PhotoSaveOverTls, ABodyWithoutLengthNeedsACleanEnd) {
  TestServer server(TestServer::Tls::trusted);
  const std::filesystem::path folder = testing::makeTempFolder("fotoloom-tls");
  const struct {
    const char *name;
    std::string query;
    bool saved;
  } cases[] = {
      {"picture of no known format, close_notify",
       "h=Content-Type:image/jpeg&size=70000&nolength=1&notify=1",
       kCloseNotifySeen},
      {"picture of no known format, no close_notify",
       "h=Content-Type:image/jpeg&size=70000&nolength=1", false},
      {"whole jpeg, close_notify", "nolength=1&notify=1&hex=" + kJpeg,
       kCloseNotifySeen},
      {"whole jpeg, no close_notify", "nolength=1&hex=" + kJpeg, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(folder / "p.jpg");
    const PhotoSaveResult result = savePhoto(
        platform::wideFromUtf8(folder.string()),
        server.localhostUrl("/large/p.jpg?" + c.query), {u"p.jpg", "", ""});
    EXPECT_EQ(result.saved, c.saved);
    EXPECT_EQ(testing::filesIn(folder), c.saved ? std::set<std::string>{"p.jpg"}
                                                : std::set<std::string>{});
    if (!c.saved) {
      EXPECT_EQ(result.outcome.status, 0); // tried again, then failed
      EXPECT_NE(result.outcome.error, 0u);
    }
  }
  std::filesystem::remove_all(folder);
}

} // namespace
} // namespace fotoloom
