// What the albums and download commands share: the terminal's error lines,
// the saved session made the command's, and the analysis of the profile.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "app/cli/cli_commands.h"
#include "service/album_analysis.h"
#include "service/qr_login.h"
#include "service/service_client.h"
#include "work/kernel_handle.h"

namespace fotoloom::cli {

// The text `id` in the streams' language, UTF-8.
std::string say(const Streams &streams, Text id);

// Writes "fotoloom-cli: <line>" to stderr.
void fail(const Streams &streams, std::string_view line);

// Writes `line` to stdout, unless the run is quiet.
void inform(const Streams &streams, std::string_view line);

// In a verbose run, what writes each line of the request log to stderr as
// well (for any thread); else nothing.
RequestLog::Echo requestEcho(const Streams &streams);

// Makes `client`'s log lines go to requestEcho(streams).
void echoRequests(ServiceClient &client, const Streams &streams);

// The reason of a failed try in the streams' language (UTF-8): "HTTP 404",
// "could not resolve the host name (12007)".
std::string reasonOf(const Streams &streams, int status, DWORD error);

// UTF-8 of program text and of UTF-16.
std::string utf8(std::string_view program);
std::string utf8(std::u16string_view wide);

// The saved session made the command's. No request goes out when nothing
// is saved; else the account page that checks it goes out at once, on a
// thread of its own, and the command's first requests may go out beside
// it: its verdict counts before any of their outcomes.
// Threads: the command's; the check's thread ends with the object.
class Session {
public:
  Session(ServiceClient &client, Pacer &pacer, const Streams &streams);
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // The exit code when no session is saved (or no store answers), said on
  // stderr; none while a saved one is being checked.
  std::optional<int> refusal() const;
  // Waits for the check: the exit code (said on stderr, once) when the
  // session cannot be resumed; none when it is alive.
  std::optional<int> verdict();
  // The saved session (program text); alive once verdict() gave none.
  const std::string &cookies() const { return cookies_; }

private:
  ServiceClient &client_;
  Pacer &pacer_;
  const Streams &streams_;
  std::string cookies_;
  std::optional<std::optional<int>> verdict_; // once known
  AccountPage account_;                       // written by the check
  UniqueHandle checked_;                      // set when account_ is in
  std::jthread checking_;
};

// Says so and gives exit 2 when `profile` (UTF-8) names no profile on the
// main site (profileAddress), before any request goes out; none otherwise.
std::optional<int> refuseForeignProfile(std::string_view profile,
                                        const Streams &streams);

// Analyses `profile` (an address or a bare user id, UTF-8) with the
// session, the owner's folder in `baseFolder` (named, not made); the
// outcome, or the exit code of a failure (said on stderr): first the
// session's verdict, which the analysis's requests do not wait for; a
// session the service no longer takes is forgotten; a profile that does not
// exist is bad usage.
struct Analysed {
  AnalysisOutcome outcome;
  std::optional<int> exitCode;
};
Analysed analyse(std::string_view profile, Session &session,
                 std::u16string baseFolder, ServiceClient &client,
                 const Streams &streams);

// The session ended under the command: forgets it and says so; exit 3.
int sessionDied(const Streams &streams);

} // namespace fotoloom::cli
