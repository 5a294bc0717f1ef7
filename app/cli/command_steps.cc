/*
 * Turns the outcomes of the session check and the profile analysis into one stderr line and an
 * exit code. A command builds a Session, stops if refusal() has a code, then calls analyse(),
 * whose requests run beside the session check. The check's verdict is read before the analysis's
 * own result, since a dead session can make that result misleading.
 */
#include "app/cli/command_steps.h"

#include "app/saved_session.h"
#include "platform/codepage.h"
#include "service/fetch_policy.h"
#include "service/service_hosts.h"

namespace fotoloom::cli {

std::string say(const Streams &streams, Text id) {
  return std::string(text(streams.language, id));
}

// Prints in quiet runs too. The length goes with the pointer because a view need not end in a
// null; the flush keeps the line from lingering in a buffer when output is redirected.
void fail(const Streams &streams, std::string_view line) {
  std::fprintf(streams.err, "fotoloom-cli: %.*s\n",
               static_cast<int>(line.size()), line.data());
  std::fflush(streams.err);
}

void inform(const Streams &streams, std::string_view line) {
  if (streams.verbosity == Verbosity::quiet)
    return;
  std::fprintf(streams.out, "%.*s\n", static_cast<int>(line.size()),
               line.data());
  std::fflush(streams.out);
}

RequestLog::Echo requestEcho(const Streams &streams) {
  if (streams.verbosity != Verbosity::verbose)
    return {};
  // The pointer is copied so that the returned function does not depend on `streams` still
  // existing; the FILE itself must stay open.
  std::FILE *const err = streams.err;
  return [err](std::string_view line) {
    // Adds no newline, unlike fail(): the line is written just as it comes.
    std::fprintf(err, "%.*s", static_cast<int>(line.size()), line.data());
    std::fflush(err);
  };
}

void echoRequests(ServiceClient &client, const Streams &streams) {
  if (RequestLog::Echo echo = requestEcho(streams))
    client.echoLog(std::move(echo));
}

std::string reasonOf(const Streams &streams, int status, DWORD error) {
  return streams.language == Language::english
             ? englishOutcomeText(status, error)
             : utf8(outcomeText(status, error));
}

std::string utf8(std::string_view program) {
  return platform::utf8Text(program);
}

std::string utf8(std::u16string_view wide) { return platform::utf8Text(wide); }

namespace {

// How long a wait for the session's check lasts before it looks again.
constexpr DWORD kCheckSliceMs = 100;

// The exit code of a saved session that is not alive, said on stderr.
int notResumed(const SessionCheck &check, const Streams &streams) {
  switch (check.state) {
  case SavedSession::dead:
    fail(streams, say(streams, Text::sessionDead));
    return kNotSignedIn;
  case SavedSession::unreachable:
    fail(streams, say(streams, Text::unreachable) + mainSite() + " (" +
                      reasonOf(streams, check.account.lastTry.status,
                               check.account.lastTry.error) +
                      ")");
    return kNetworkFailure;
  case SavedSession::noStore:
    fail(streams, say(streams, Text::noSecretStore));
    return kNotSignedIn;
  // The constructor keeps `saved` away from here and verdict() keeps `alive` away; listing them
  // leaves the switch without a default.
  case SavedSession::alive:
  case SavedSession::none:
  case SavedSession::saved:
    break;
  }
  fail(streams, say(streams, Text::notSignedIn));
  return kNotSignedIn;
}

} // namespace

// The three references are kept, so client, pacer and streams must outlive the session.
Session::Session(ServiceClient &client, Pacer &pacer, const Streams &streams)
    : client_(client), pacer_(pacer), streams_(streams) {
  SessionCheck loaded;
  loaded.state = loadSavedSession(cookies_);
  if (loaded.state != SavedSession::saved) {
    verdict_ = notResumed(loaded, streams_);
    return;
  }
  // Without an event to wait on, the check is made here and now.
  checked_ = makeManualResetEvent();
  // This path blocks until the answer is in. checked_ stays empty, which tells verdict() there is
  // nothing to wait for or join.
  if (!checked_) {
    account_ = askAccountPage(cookies_, client_);
    return;
  }
  // account_ is written before the event is set, so a woken waiter finds it complete. The thread
  // uses members, which is why checking_ is declared last: it is destroyed, and so joined, first.
  checking_ = std::jthread([this] {
    account_ = askAccountPage(cookies_, client_);
    SetEvent(checked_.get());
  });
}

// An empty outer optional means not yet known, an outer one holding an empty inner means alive,
// and an inner number is the exit code.
std::optional<int> Session::refusal() const {
  return verdict_ ? *verdict_ : std::nullopt;
}

std::optional<int> Session::verdict() {
  if (verdict_)
    return *verdict_;
  // Waited for through the pacer, on whose clock the check's retries pause.
  if (checked_) {
    while (pacer_.wait(checked_.get(), kCheckSliceMs) != WAIT_OBJECT_0) {
    }
    // Runs once, as later calls return the stored verdict above; a second join would throw.
    checking_.join();
  }
  const SessionCheck check = judgeSavedSession(cookies_, std::move(account_));
  // Both branches have type optional<int>, so an alive session stores a known but empty verdict.
  // Assigning a bare std::nullopt would clear the outer optional and have the next call judge the
  // moved-from account_.
  verdict_ = check.state == SavedSession::alive
                 ? std::nullopt
                 : std::optional<int>(notResumed(check, streams_));
  return *verdict_;
}

int sessionDied(const Streams &streams) {
  forgetSavedSession();
  fail(streams, say(streams, Text::sessionDead));
  return kNotSignedIn;
}

std::optional<int> refuseForeignProfile(std::string_view profile,
                                        const Streams &streams) {
  if (profileAddress(platform::programText(profile))) {
    return std::nullopt;
  }
  fail(streams, say(streams, Text::profileNotFound) + std::string(profile));
  return kBadUsage;
}

Analysed analyse(std::string_view profile, Session &session,
                 std::u16string baseFolder, ServiceClient &client,
                 const Streams &streams) {
  AnalysisObserver quiet;
  Analysed analysed{analyseProfile({platform::programText(profile),
                                    session.cookies(), std::move(baseFolder)},
                                   client, quiet),
                    std::nullopt};
  // Waits for the check if it is still running; a refusal here overrides whatever the analysis
  // found.
  if (const std::optional<int> refused = session.verdict()) {
    analysed.exitCode = refused;
    return analysed;
  }
  const AnalysisOutcome &outcome = analysed.outcome;
  switch (outcome.end) {
  case AnalysisEnd::listed:
    break;
  // The check found the session alive, but the service turned it down during the analysis.
  case AnalysisEnd::sessionGone:
    analysed.exitCode = sessionDied(streams);
    break;
  case AnalysisEnd::userNotFound:
    fail(streams, say(streams, Text::profileNotFound) + std::string(profile));
    analysed.exitCode = kBadUsage;
    break;
  case AnalysisEnd::networkFault: {
    std::string line =
        outcome.ownerUid.empty()
            ? say(streams, Text::profileUnreadable) + std::string(profile)
            : say(streams, Text::albumListUnreadable) + albumHost();
    // Adds the failing host and reason when known, as in "(HOST: HTTP 404)".
    if (!outcome.faultHost.empty())
      line +=
          " (" + utf8(outcome.faultHost) + ": " +
          reasonOf(streams, outcome.faultTry.status, outcome.faultTry.error) +
          ")";
    fail(streams, line);
    analysed.exitCode = kNetworkFailure;
    break;
  }
  }
  return analysed;
}

} // namespace fotoloom::cli
