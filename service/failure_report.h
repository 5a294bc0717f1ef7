// The truth about a download: the photos that could not be saved, in a
// small file in the album folder, and the final status text.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"

namespace fotoloom {

// The failure file's name in the album folder (UTF-8 here; program text on
// the way to the file system).
inline constexpr std::string_view kFailureFileName = "下载失败.txt";

// Why writes into the album folder fail, when it is the folder's fault
// rather than one photo's.
enum class WriteFault {
  none,
  folderNotWritable, // missing, read-only or not ours
  diskFull,
};

// The fault that a failed write's last error stands for: ERROR_DISK_FULL a
// full disk, ERROR_ACCESS_DENIED and ERROR_PATH_NOT_FOUND a folder that
// cannot be written; anything else concerns that one photo.
WriteFault writeFaultOf(DWORD lastError);

// How the photos of one download ended.
struct DownloadTally {
  int saved = 0;   // fetched and written in this run
  int skipped = 0; // already there (the album index), no request sent
  int failed = 0;
};

// The status bar's last text, program text. "状态:下载完成,已下载 N张",
// followed by ",已存在 K张" when photos were skipped and ",失败 F张" when
// some failed. A full disk begins "状态:磁盘已满", a folder that cannot be
// written "状态:无法写入相册文件夹"; both always show ",失败 F张".
std::string finalStatusText(const DownloadTally &tally, WriteFault fault);

// The photos of one download that failed, with their reasons.
//
// Threads: any number of workers may add at once; writeTo() after they are
// done (it takes the same lock, so it is safe, but sees only what was added
// before it).
class FailureReport {
public:
  struct Failure {
    std::string address;       // program text
    std::string reason;        // program text
    std::string englishReason; // the same reason in English, UTF-8
  };

  // A photo whose fetch failed: its address and the try's outcome
  // (outcomeText: "HTTP 404", "超时 (12002)").
  void addFetchFailure(std::string_view address, int status, DWORD error);
  // A photo that was fetched but could not be written, with the write's last
  // error; the worst such fault is kept for the status text.
  void addWriteFailure(std::string_view address, DWORD lastError);

  std::size_t count() const;
  WriteFault writeFault() const;

  // Rewrites `folder` (a wide program path)\下载失败.txt (UTF-8, one line per
  // photo: address, a tab, the reason; ordered by address), or removes the file
  // when nothing failed. True when the folder holds the right state afterwards.
  bool writeTo(std::u16string_view folder) const;

  // Every failure so far, ordered by address.
  std::vector<Failure> entries() const;

private:
  mutable std::mutex mutex_;
  // Guarded by mutex_.
  std::vector<Failure> failures_;
  WriteFault fault_ = WriteFault::none;
};

} // namespace fotoloom
