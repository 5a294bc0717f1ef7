#include "app/cli/command_steps.h"

#include "app/saved_session.h"
#include "platform/codepage.h"
#include "service/fetch_policy.h"
#include "service/service_hosts.h"

namespace fotoloom::cli {

std::string say(const Streams &streams, Text id) {
  return std::string(text(streams.language, id));
}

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
  std::FILE *const err = streams.err;
  return [err](std::string_view line) {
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

Session resumeSession(ServiceClient &client, const Streams &streams) {
  SessionCheck check = checkSavedSession(client);
  switch (check.state) {
  case SavedSession::alive:
    return {std::move(check.cookies), std::nullopt};
  case SavedSession::dead:
    fail(streams, say(streams, Text::sessionDead));
    return {{}, kNotSignedIn};
  case SavedSession::unreachable:
    fail(streams, say(streams, Text::unreachable) + mainSite() + " (" +
                      reasonOf(streams, check.account.lastTry.status,
                               check.account.lastTry.error) +
                      ")");
    return {{}, kNetworkFailure};
  case SavedSession::noStore:
    fail(streams, say(streams, Text::noSecretStore));
    return {{}, kNotSignedIn};
  case SavedSession::none:
  case SavedSession::saved:
    break;
  }
  fail(streams, say(streams, Text::notSignedIn));
  return {{}, kNotSignedIn};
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

Analysed analyse(std::string_view profile, const std::string &cookies,
                 std::u16string baseFolder, ServiceClient &client,
                 const Streams &streams) {
  AnalysisObserver quiet;
  Analysed analysed{analyseProfile({platform::programText(profile), cookies,
                                    std::move(baseFolder)},
                                   client, quiet),
                    std::nullopt};
  const AnalysisOutcome &outcome = analysed.outcome;
  switch (outcome.end) {
  case AnalysisEnd::listed:
    break;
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
