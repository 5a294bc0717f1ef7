// The log of what went wrong on the wire: one line per failed or retried
// request, for the user or a bug report, in the user's state folder
// (XDG_STATE_HOME/fotoloom/requests.log, or ~/.local/state/fotoloom/).
//
// A line is UTF-8, tab-separated: the time (UTC), the host, the path, the
// outcome ("HTTP 418", or "error 12002" when no response came), the try
// ("attempt 2") and what follows ("retry in 30000 ms", or "gave up"):
//
//   2025-01-31T10:20:30Z  photo.weibo.com  /photos/get_all  HTTP 418 ...
//
// Nothing else of a request is written: the address is cut down to host
// and path here, without user information, path parameters, query or
// fragment, so no cookie, token or session text can reach the file. When
// the file would grow past the rotation size, it becomes requests.log.1
// (replacing the one before) and a new file begins.
//
// Threads: any number of workers may record at once; lines are appended
// whole under a lock.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/win_types.h"

namespace fotoloom {

struct AttemptReport;

inline constexpr std::uint64_t kRequestLogRotateBytes = 4 * 1024 * 1024;

// Host and path of `address`, as the log shows them (program text, control
// characters replaced by "_"). An address without "//" is read as starting
// with its host.
struct LoggedAddress {
  std::string host;
  std::string path;
};
LoggedAddress loggedAddress(std::string_view address);

class RequestLog {
public:
  // The log at `path` (a wide program path). Its folders are made, when
  // missing, on the first record; an empty path writes nothing.
  explicit RequestLog(std::u16string path,
                      std::uint64_t rotateBytes = kRequestLogRotateBytes);
  RequestLog(const RequestLog &) = delete;
  RequestLog &operator=(const RequestLog &) = delete;

  // From now on each line also goes to `echo` (under the log's lock, so
  // lines come whole and in order), whether or not a file is written. Call
  // before the first record.
  using Echo = std::function<void(std::string_view line)>;
  void echoTo(Echo echo) { echo_ = std::move(echo); }

  // userStateFolder() + "\fotoloom\requests.log"; empty when the user has
  // no state folder.
  static std::u16string defaultPath();

  // Appends one line. `waitMs` is the wait before the next try, ignored
  // when `retried` is false. False when the line could not be written.
  bool record(std::string_view address, int attempt, int status, DWORD error,
              bool retried, DWORD waitMs);
  // The same for a report of the retry loop (ResilientFetch's observer).
  bool record(const AttemptReport &report);

  const std::u16string &path() const { return path_; }

private:
  bool appendLocked(std::string_view line);

  const std::u16string path_;
  const std::uint64_t rotateBytes_;
  Echo echo_;        // set before the first record
  std::mutex mutex_; // serializes appends and rotation
};

} // namespace fotoloom
