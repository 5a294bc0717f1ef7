#include "service/failure_report.h"

#include <algorithm>
#include <cstdio>

#include "platform/codepage.h"
#include "platform/file_system.h"
#include "service/fetch_policy.h"

namespace fotoloom {
namespace {

std::string count(std::string_view label, int value) {
  return platform::programText(label) + std::to_string(value) +
         platform::programText("张");
}

// An error that is not the folder's fault leaves the switch and is reported by number: 32 gives
// "写入失败 (32)".
std::string writeReason(DWORD lastError) {
  switch (writeFaultOf(lastError)) {
  case WriteFault::diskFull:
    return platform::programText("磁盘已满");
  case WriteFault::folderNotWritable:
    return platform::programText("无法写入相册文件夹");
  case WriteFault::none:
    break;
  }
  return platform::programText("写入失败 (") + std::to_string(lastError) + ")";
}

std::string englishWriteReason(DWORD lastError) {
  switch (writeFaultOf(lastError)) {
  case WriteFault::diskFull:
    return "the disk is full";
  case WriteFault::folderNotWritable:
    return "the album folder cannot be written";
  case WriteFault::none:
    break;
  }
  return "could not write the file (" + std::to_string(lastError) + ")";
}

// One line per photo, whatever the service put into its address.
std::string oneLine(std::string_view text) {
  // A raw tab or line break would be taken for the file's own separators, so control bytes become
  // "%0A" and the like. Working byte by byte cannot split a double-byte character, since its
  // second byte in code page 936 is at least 0x40 and not 0x7F.
  std::string line;
  for (const char c : text) {
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would count
    // as control characters.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X",
                    static_cast<unsigned>(static_cast<unsigned char>(c)));
      line += escaped;
    } else {
      line += c;
    }
  }
  return line;
}

} // namespace

WriteFault writeFaultOf(DWORD lastError) {
  switch (lastError) {
  case ERROR_DISK_FULL:
    return WriteFault::diskFull;
  case ERROR_ACCESS_DENIED:
  case ERROR_PATH_NOT_FOUND:
    return WriteFault::folderNotWritable;
  default:
    return WriteFault::none;
  }
}

std::string finalStatusText(const DownloadTally &tally, WriteFault fault) {
  const char *opening = fault == WriteFault::diskFull ? "状态:磁盘已满,"
                        : fault == WriteFault::folderNotWritable
                            ? "状态:无法写入相册文件夹,"
                            : "状态:下载完成,";
  std::string text =
      platform::programText(opening) + count("已下载 ", tally.saved);
  if (tally.skipped > 0) {
    text += count(",已存在 ", tally.skipped);
  }
  if (tally.failed > 0 || fault != WriteFault::none) {
    text += count(",失败 ", tally.failed);
  }
  return text;
}

void FailureReport::addFetchFailure(std::string_view address, int status,
                                    DWORD error) {
  Failure failure{std::string(address), outcomeText(status, error),
                  englishOutcomeText(status, error)};
  std::lock_guard lock(mutex_);
  failures_.push_back(std::move(failure));
}

void FailureReport::addWriteFailure(std::string_view address, DWORD lastError) {
  Failure failure{std::string(address), writeReason(lastError),
                  englishWriteReason(lastError)};
  std::lock_guard lock(mutex_);
  failures_.push_back(std::move(failure));
  fault_ = std::max(fault_, writeFaultOf(lastError));
}

std::size_t FailureReport::count() const {
  std::lock_guard lock(mutex_);
  return failures_.size();
}

WriteFault FailureReport::writeFault() const {
  std::lock_guard lock(mutex_);
  return fault_;
}

std::vector<FailureReport::Failure> FailureReport::entries() const {
  std::vector<Failure> failures;
  {
    std::lock_guard lock(mutex_);
    failures = failures_;
  }
  std::sort(
      failures.begin(), failures.end(),
      [](const Failure &a, const Failure &b) { return a.address < b.address; });
  return failures;
}

bool FailureReport::writeTo(std::u16string_view folder) const {
  const std::u16string path =
      std::u16string(folder) + u"\\" + platform::wideFromUtf8(kFailureFileName);
  const std::vector<Failure> failures = entries();
  if (failures.empty()) {
    return DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  std::string text;
  for (const Failure &failure : failures) {
    text += platform::utf8Text(oneLine(failure.address)) + "\t" +
            platform::utf8Text(failure.reason) + "\n";
  }
  return platform::writeFileAtomically(
      path, std::span(reinterpret_cast<const std::uint8_t *>(text.data()),
                      text.size()));
}

} // namespace fotoloom
