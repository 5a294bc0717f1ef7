#include "service/failure_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "platform/winhttp.h"
#include "testing/test_files.h"

namespace fotoloom {
namespace {

namespace fs = std::filesystem;
using platform::programText;

TEST(FinalStatusText, NamesWhatWasSavedSkippedAndFailed) {
  struct Case {
    DownloadTally tally;
    WriteFault fault;
    const char *text;
  };
  // The rows cover each optional part both present and absent. With a full disk the failed count
  // appears even at zero, whereas a normal finish leaves it out.
  const Case cases[] = {
      {{40, 0, 0}, WriteFault::none, "状态:下载完成,已下载 40张"},
      {{0, 0, 0}, WriteFault::none, "状态:下载完成,已下载 0张"},
      {{38, 120, 2},
       WriteFault::none,
       "状态:下载完成,已下载 38张,已存在 120张,失败 2张"},
      {{0, 158, 0}, WriteFault::none, "状态:下载完成,已下载 0张,已存在 158张"},
      {{3, 0, 1}, WriteFault::none, "状态:下载完成,已下载 3张,失败 1张"},
      {{4, 0, 2}, WriteFault::diskFull, "状态:磁盘已满,已下载 4张,失败 2张"},
      {{4, 9, 2},
       WriteFault::diskFull,
       "状态:磁盘已满,已下载 4张,已存在 9张,失败 2张"},
      {{0, 0, 0}, WriteFault::diskFull, "状态:磁盘已满,已下载 0张,失败 0张"},
      {{0, 0, 40},
       WriteFault::folderNotWritable,
       "状态:无法写入相册文件夹,已下载 0张,失败 40张"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(finalStatusText(c.tally, c.fault), programText(c.text));
  }
}

// Each test gets its own folder, removed with its contents afterwards, so no failure file carries
// over between tests.
class FailureReportTest : public ::testing::Test {
protected:
  void SetUp() override { root_ = testing::makeTempFolder("failures"); }
  void TearDown() override { fs::remove_all(root_); }

  std::u16string folder() const {
    std::string path = root_.string();
    // writeTo() appends its file name with a backslash, so the folder is given in the same style.
    std::replace(path.begin(), path.end(), '/', '\\');
    return platform::wideFromUtf8(path);
  }
  fs::path file() const {
    // Going through u8string makes the path read the name as UTF-8 instead of the platform's
    // narrow encoding.
    return root_ / fs::path(std::u8string(kFailureFileName.begin(),
                                          kFailureFileName.end()));
  }

  fs::path root_;
};

TEST_F(FailureReportTest, WritesOneLinePerPhotoAndTheWorstWriteFault) {
  FailureReport report;
  report.addFetchFailure("https://img/large/b.jpg", 404, 0);
  report.addFetchFailure("https://img/large/a.jpg", 0, ERROR_WINHTTP_TIMEOUT);
  EXPECT_EQ(report.writeFault(), WriteFault::none);
  report.addWriteFailure("https://img/large/c.jpg", ERROR_SHARING_VIOLATION);
  EXPECT_EQ(report.writeFault(), WriteFault::none);
  report.addWriteFailure("https://img/large/d.jpg", ERROR_DISK_FULL);
  report.addWriteFailure("https://img/large/e.jpg", ERROR_ACCESS_DENIED);
  EXPECT_EQ(report.writeFault(), WriteFault::diskFull);
  report.addFetchFailure("https://img/large/f\nx.jpg", 500, 0);
  EXPECT_EQ(report.count(), 6u);

  ASSERT_TRUE(report.writeTo(folder()));
  EXPECT_EQ(testing::readFileBytes(file()),
            "https://img/large/a.jpg\t超时 (12002)\n"
            "https://img/large/b.jpg\tHTTP 404\n"
            "https://img/large/c.jpg\t写入失败 (32)\n"
            "https://img/large/d.jpg\t磁盘已满\n"
            "https://img/large/e.jpg\t无法写入相册文件夹\n"
            "https://img/large/f%0Ax.jpg\tHTTP 500\n");
  // The English beside each, for a front end in English; the file keeps
  // the window's words.
  std::vector<std::string> english;
  for (const FailureReport::Failure &failure : report.entries())
    english.push_back(failure.englishReason);
  EXPECT_EQ(english, (std::vector<std::string>{
                         "timed out (12002)", "HTTP 404",
                         "could not write the file (32)", "the disk is full",
                         "the album folder cannot be written", "HTTP 500"}));

  // The next run's report replaces it; a run without failures removes it.
  FailureReport next;
  next.addFetchFailure("https://img/large/z.jpg", 403, 0);
  ASSERT_TRUE(next.writeTo(folder()));
  EXPECT_EQ(testing::readFileBytes(file()),
            "https://img/large/z.jpg\tHTTP 403\n");
  EXPECT_TRUE(FailureReport().writeTo(folder()));
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_TRUE(FailureReport().writeTo(folder())) << "nothing to remove";
  EXPECT_TRUE(testing::filesIn(root_).empty());
  EXPECT_FALSE(next.writeTo(folder() + u"\\missing"));
  // A folder whose name code page 936 lacks is reached whole.
  fs::create_directory(root_ / fs::path(u8"相册😀"));
  ASSERT_TRUE(next.writeTo(folder() + u"\\相册😀"));
  EXPECT_EQ(testing::readFileBytes(root_ / fs::path(u8"相册😀") /
                                   fs::path(u8"下载失败.txt")),
            "https://img/large/z.jpg\tHTTP 403\n");

  EXPECT_EQ(writeFaultOf(ERROR_PATH_NOT_FOUND), WriteFault::folderNotWritable);
  EXPECT_EQ(writeFaultOf(ERROR_INVALID_NAME), WriteFault::none);
}

TEST_F(FailureReportTest, WorkersAddAtOnce) {
  FailureReport report;
  std::vector<std::thread> workers;
  for (int w = 0; w < 10; ++w) {
    // `w` is captured by value because the loop changes it while the threads are already running.
    workers.emplace_back([&, w] {
      for (int p = 0; p < 20; ++p) {
        report.addFetchFailure("https://img/" + std::to_string(w * 100 + p),
                               404, 0);
      }
    });
  }
  for (std::thread &worker : workers) {
    // All workers must be joined before counting, or late additions would be missed.
    worker.join();
  }
  EXPECT_EQ(report.count(), 200u);
  ASSERT_TRUE(report.writeTo(folder()));
  const std::string text = testing::readFileBytes(file());
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 200);
  // Addresses are w * 100 + p, so no two workers share one; 905 is the sixth photo of the last
  // worker.
  EXPECT_NE(text.find("https://img/905\tHTTP 404\n"), std::string::npos);
}

} // namespace
} // namespace fotoloom
