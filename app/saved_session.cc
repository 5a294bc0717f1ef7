#include "app/saved_session.h"

#include <future>

#include "http/http_request.h"
#include "job_api/app_state.h"
#include "platform/codepage.h"
#include "platform/secret_store.h"
#include "service/busy_controls.h"
#include "service/service_hosts.h"
#include "service/window_jobs.h"

namespace fotoloom {

std::string savedSessionKey() { return "session@" + mainSite(); }

SavedSession loadSavedSession(std::string &cookies) {
  // The store answers over the session bus, which takes a while; TLS gets
  // ready meanwhile, for the requests that follow.
  std::future<void> prepared = std::async(std::launch::async, prepareHttps);
  const platform::SecretLookup saved =
      platform::lookupSecret(savedSessionKey());
  prepared.wait();
  if (saved.outcome == platform::SecretOutcome::notFound)
    return SavedSession::none;
  if (saved.outcome != platform::SecretOutcome::done)
    return SavedSession::noStore;
  cookies = platform::programText(saved.value);
  return SavedSession::saved;
}

SessionCheck checkSavedSession(ServiceClient &client) {
  std::string cookies;
  const SavedSession state = loadSavedSession(cookies);
  if (state != SavedSession::saved) {
    SessionCheck check;
    check.state = state;
    return check;
  }
  AccountPage account = askAccountPage(cookies, client);
  return judgeSavedSession(std::move(cookies), std::move(account));
}

AccountPage askAccountPage(const std::string &cookies, ServiceClient &client) {
  // Asked for as a quick check at start (the start must not hang on it).
  return readAccountPage(cookies, client, RequestKind::poll);
}

SessionCheck judgeSavedSession(std::string cookies, AccountPage account) {
  SessionCheck check;
  check.account = std::move(account);
  // Alive: the page names the account; the avatar is no part of the test,
  // so an image host that fails costs no sign-in.
  if (!check.account.avatarAddress.empty()) {
    check.state = SavedSession::alive;
    check.cookies = std::move(cookies);
    return check;
  }
  // Only a page that came and names no account costs the saved sign-in; a
  // main site that did not answer (after its tries) may take it later.
  if (!check.account.fetched) {
    check.state = SavedSession::unreachable;
    return check;
  }
  platform::deleteSecret(savedSessionKey());
  check.state = SavedSession::dead;
  return check;
}

SavedSession resumeSavedSession(const JobContext &job) {
  ServiceClient client(job.pacer, job.app.stallLimitMs);
  const SessionCheck check = checkSavedSession(client);
  job.app.sessionCookies = check.cookies;
  if (check.state == SavedSession::alive) {
    setBusyControls(job.window, false);
    job.window.setStatusText(0, signedInStatus(check.account));
    job.window.setPicture(Control::图片框1, fetchAvatar(check.account, client));
  }
  return check.state;
}

bool keepSession(std::string_view cookies) {
  if (cookies.empty())
    return false;
  return platform::storeSecret(
             savedSessionKey(), "Fotoloom sign-in (" + mainSite() + ")",
             platform::utf8Text(cookies)) == platform::SecretOutcome::done;
}

bool forgetSavedSession() {
  return platform::deleteSecret(savedSessionKey()) ==
         platform::SecretOutcome::done;
}

std::string unsavedSignInStatus(std::string_view signedInStatus) {
  return std::string(signedInStatus) +
         platform::programText(",系统没有可用的密钥环,登录仅在本次运行有效");
}

void signInAndKeep(const JobContext &job, const SessionKeeper &keep) {
  WindowSignIn observer(job, true);
  const SignInOutcome outcome = runWindowSignIn(job, observer);
  if (outcome.end != SignInEnd::signedIn)
    return;
  // The account's status stands; only a session that will not last adds to
  // it.
  if (!keep(outcome.cookies))
    job.window.setStatusText(
        0, unsavedSignInStatus(signedInStatus(outcome.account)));
}

void runLastingLogin(const JobContext &job) {
  setBusyControls(job.window, true);
  if (resumeSavedSession(job) == SavedSession::alive)
    return;
  signInAndKeep(job, keepSession);
}

void runSignOutAndSignIn(const JobContext &job) {
  setBusyControls(job.window, true);
  forgetSavedSession();
  job.app.sessionCookies.clear();
  job.window.setPicture(Control::图片框1, {});
  signInAndKeep(job, keepSession);
}

} // namespace fotoloom
