// The XMP sidecars of a download against the demo service, read back with
// exiv2 and with a second reader (exiftool), under the names darktable and
// digiKam look for. Linux's: the Windows build writes no sidecars.
#include <gtest/gtest.h>

#include <exiv2/exiv2.hpp>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "job_api/app_state.h"
#include "platform/codepage.h"
#include "service/album_download.h"
#include "service/download_plan.h"
#include "testing/service_fixture.h"
#include "testing/test_files.h"
#include "work/worker_pool.h"

namespace fotoloom {
namespace {

namespace fs = std::filesystem;

struct PipeCloser {
  void operator()(std::FILE *pipe) const { pclose(pipe); }
};

// What exiftool prints of `tag` in `file`, its value alone.
std::string exiftoolValue(const fs::path &file, const char *tag) {
  const std::string command = std::string("exiftool -charset filename=utf8 "
                                          "-s3 -") +
                              tag + " '" + file.string() + "'";
  const std::unique_ptr<std::FILE, PipeCloser> pipe(
      popen(command.c_str(), "r"));
  std::string out;
  char buffer[4096];
  while (pipe && std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) {
    out += buffer;
  }
  while (!out.empty() && out.back() == '\n') {
    out.pop_back();
  }
  return out;
}

class XmpSidecarTest : public testing::ServiceFixture {
protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    signIn();
    appState().downloadPool = createPool(10);
  }
  void TearDown() override {
    shutdownPool(appState().downloadPool);
    ServiceFixture::TearDown();
  }

  DownloadOutcome download(const std::string &knobs, bool sidecars,
                           PhotoNaming naming = PhotoNaming::id) {
    service().setKnobs(knobs);
    analyse(profileAddress());
    const AppState &app = appState();
    DownloadPlan plan = makeDownloadPlan(
        {app.ownerUid, app.albumListJson, app.likesJson}, 0,
        albumFolderOf(app.ownerFolder, albumFolderNames(app.albumListJson)[0]),
        "large", app.sessionCookies);
    plan.sidecars = sidecars;
    plan.naming = naming;
    plan.ownerName = u"样例用户😀";
    return downloadAlbum(
        plan, observer_,
        {app.downloadPool, pacer(), app.stallLimitMs, pages_, photos_});
  }

  DownloadObserver observer_;
  std::atomic<std::int32_t> pages_{0};
  std::atomic<std::int32_t> photos_{0};
};

TEST_F(XmpSidecarTest, EachPhotoGetsASidecarThatBothReadersRead) {
  const std::string knobs =
      R"({"albums": [{"caption": "旅行: 夏 🌊", "photos": 2,
          "names": ["p0.jpg", "p1.jpg"], "captions": ["海边 \"日落\" <b>", null],
          "timestamps": [1462060800, null], "photo_dates": [null, null],
          "created_at": "2014-08-30"}]})";
  // Without the option no sidecar; a rerun with it adds them, fetching
  // nothing.
  const DownloadOutcome plain = download(knobs, false);
  ASSERT_EQ(plain.saved, 2);
  const fs::path folder = hostPath(plain.folder);
  EXPECT_FALSE(fs::exists(folder / "p0.jpg.xmp"));
  service().clearRequests();
  const DownloadOutcome rerun = download(knobs, true);
  EXPECT_EQ(rerun.skipped, 2);
  EXPECT_EQ(rerun.sidecarsFailed, 0);
  EXPECT_TRUE(requestsTo("/large/p0.jpg").empty());

  const fs::path sidecar = folder / "p0.jpg.xmp";
  ASSERT_TRUE(fs::exists(sidecar));
  ASSERT_TRUE(fs::exists(folder / "p1.jpg.xmp"));
  auto image = Exiv2::ImageFactory::open(sidecar.string());
  ASSERT_NE(image.get(), nullptr);
  image->readMetadata();
  const Exiv2::XmpData &xmp = image->xmpData();
  const auto value = [&](const char *key) {
    const auto found = xmp.findKey(Exiv2::XmpKey(key));
    return found == xmp.end() ? std::string("(none)") : found->toString();
  };
  EXPECT_EQ(value("Xmp.dc.description"),
            "lang=\"x-default\" 海边 \"日落\" <b>");
  EXPECT_EQ(value("Xmp.dc.creator"), "样例用户😀");
  EXPECT_EQ(value("Xmp.dc.subject"), "微博, 旅行: 夏 🌊");
  EXPECT_EQ(value("Xmp.lr.hierarchicalSubject"), "微博|旅行: 夏 🌊");
  EXPECT_EQ(value("Xmp.photoshop.DateCreated"), "2016-05-01T08:00:00+08:00");
  EXPECT_EQ(value("Xmp.xmp.CreateDate"), "2016-05-01T08:00:00+08:00");
  EXPECT_TRUE(value("Xmp.dc.source").ends_with("/large/p0.jpg"))
      << value("Xmp.dc.source");

  EXPECT_EQ(exiftoolValue(sidecar, "XMP-dc:Description"), "海边 \"日落\" <b>");
  EXPECT_EQ(exiftoolValue(sidecar, "XMP-dc:Creator"), "样例用户😀");
  EXPECT_EQ(exiftoolValue(sidecar, "XMP-dc:Subject"), "微博, 旅行: 夏 🌊");
  EXPECT_EQ(exiftoolValue(sidecar, "XMP-lr:HierarchicalSubject"),
            "微博|旅行: 夏 🌊");
  EXPECT_EQ(exiftoolValue(sidecar, "XMP-photoshop:DateCreated"),
            "2016:05:01 08:00:00+08:00");
  EXPECT_EQ(exiftoolValue(sidecar, "XMP-xmp:CreateDate"),
            "2016:05:01 08:00:00+08:00");
  // The photo without a caption or a date of its own: none, and the album's.
  EXPECT_EQ(exiftoolValue(folder / "p1.jpg.xmp", "XMP-dc:Description"), "");
  EXPECT_EQ(exiftoolValue(folder / "p1.jpg.xmp", "XMP-xmp:CreateDate"),
            "2014:08:30 00:00:00+08:00");

  // Named by the post, the sidecar goes along with its photo.
  download(knobs, true, PhotoNaming::post);
  EXPECT_TRUE(fs::exists(folder / "2016-05-01 海边 _日落_ _b_.jpg.xmp"));
  EXPECT_FALSE(fs::exists(sidecar));
}

} // namespace
} // namespace fotoloom
