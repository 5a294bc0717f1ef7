#include "service/request_log.h"

#include <chrono>
#include <cstdio>
#include <span>

#include "platform/codepage.h"
#include "platform/file_queries.h"
#include "platform/file_system.h"
#include "platform/state_files.h"
#include "service/resilient_fetch.h"

namespace fotoloom {
namespace {

// Tabs and newlines become "_", so an address cannot break the log's columns or lines. The cast
// matters where char is signed: UTF-8 bytes from 0x80 up would be negative and would be replaced
// too.
std::string withoutControls(std::string_view text) {
  std::string result(text);
  for (char &c : result) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) {
      c = '_';
    }
  }
  return result;
}

std::string utcNow() {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(now - day);
  char text[32];
  std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
      static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
      static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
      static_cast<int>(time.minutes().count()),
      static_cast<int>(time.seconds().count()));
  return text;
}

// Makes every missing folder above the file `path`.
void makeFoldersFor(std::u16string_view path) {
  for (std::size_t at = path.find(u'\\', 1); at != std::u16string_view::npos;
       at = path.find(u'\\', at + 1)) {
    CreateDirectoryW(std::u16string(path.substr(0, at)).c_str(), nullptr);
  }
}

std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

} // namespace

// Keeps host, port and path, and drops user information, parameters, query and fragment:
// "//user@host:81/a;b?c" gives "host:81" and "/a". An address without a path gives "/".
LoggedAddress loggedAddress(std::string_view address) {
  const auto scheme = address.find("//");
  std::string_view rest =
      scheme == std::string_view::npos ? address : address.substr(scheme + 2);
  const auto authorityEnd = rest.find_first_of("/?#;");
  std::string_view authority = rest.substr(0, authorityEnd);
  // The last "@" counts, so a user part that itself contains one is removed whole.
  const auto user = authority.rfind('@');
  if (user != std::string_view::npos) {
    authority.remove_prefix(user + 1);
  }
  std::string_view path;
  if (authorityEnd != std::string_view::npos && rest[authorityEnd] == '/') {
    path = rest.substr(authorityEnd);
    path = path.substr(0, path.find_first_of("?#;"));
  }
  return {withoutControls(authority),
          path.empty() ? "/" : withoutControls(path)};
}

RequestLog::RequestLog(std::u16string path, std::uint64_t rotateBytes)
    : path_(std::move(path)), rotateBytes_(rotateBytes) {}

std::u16string RequestLog::defaultPath() {
  const std::u16string state = platform::userStateFolder();
  return state.empty() ? std::u16string() : state + u"\\fotoloom\\requests.log";
}

bool RequestLog::record(std::string_view address, int attempt, int status,
                        DWORD error, bool retried, DWORD waitMs) {
  if (path_.empty() && !echo_) {
    return false;
  }
  const LoggedAddress where = loggedAddress(address);
  const std::string outcome = status != 0 ? "HTTP " + std::to_string(status)
                                          : "error " + std::to_string(error);
  const std::string next =
      retried ? "retry in " + std::to_string(waitMs) + " ms" : "gave up";
  const std::string line = utcNow() + "\t" + platform::utf8Text(where.host) +
                           "\t" + platform::utf8Text(where.path) + "\t" +
                           outcome + "\tattempt " + std::to_string(attempt) +
                           "\t" + next + "\n";
  std::lock_guard lock(mutex_);
  if (echo_) {
    echo_(line);
  }
  return !path_.empty() && appendLocked(line);
}

bool RequestLog::record(const AttemptReport &report) {
  return record(report.address, report.attempt, report.status, report.error,
                report.retried, report.waitMs);
}

bool RequestLog::appendLocked(std::string_view line) {
  const auto length = platform::fileLength(path_);
  if (length && *length > 0 && *length + line.size() > rotateBytes_) {
    const std::u16string previous = path_ + u".1";
    MoveFileExW(path_.c_str(), previous.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  if (platform::appendToFile(path_, bytesOf(line))) {
    return true;
  }
  if (GetLastError() != ERROR_PATH_NOT_FOUND) {
    return false;
  }
  makeFoldersFor(path_);
  return platform::appendToFile(path_, bytesOf(line));
}

} // namespace fotoloom
