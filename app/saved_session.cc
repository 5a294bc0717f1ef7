#include "app/saved_session.h"

#include <cstdint>
#include <vector>

#include "app/status_holding_window.h"
#include "core/app_state.h"
#include "platform/codepage.h"
#include "platform/secret_store.h"
#include "service/busy_controls.h"
#include "service/qr_login.h"
#include "service/service_client.h"
#include "service/service_hosts.h"

namespace fotoloom {
std::string savedSessionKey() { return "session@" + mainSite(); }

SavedSession loadSavedSession(AppState &app) {
  const platform::SecretLookup saved =
      platform::lookupSecret(savedSessionKey());
  if (saved.outcome == platform::SecretOutcome::notFound)
    return SavedSession::none;
  if (saved.outcome != platform::SecretOutcome::done)
    return SavedSession::noStore;
  app.sessionCookies = platform::programText(saved.value);
  return SavedSession::saved;
}

namespace {

// The saved session loaded and checked against the account page, asked for
// as a quick check at start (the start must not hang on it). Alive: the page
// names the account; the avatar is no part of the test, so an image host
// that fails costs no sign-in.
SavedSession check(AppState &app, ServiceClient &client, AccountPage &page) {
  if (const SavedSession loaded = loadSavedSession(app);
      loaded != SavedSession::saved)
    return loaded;
  page = readAccountPage(app, client, RequestKind::poll);
  if (!page.avatarAddress.empty())
    return SavedSession::alive;
  app.sessionCookies.clear();
  // Only a page that came and names no account costs the saved sign-in; a
  // main site that did not answer (after its tries) may take it later.
  if (!page.fetched)
    return SavedSession::unreachable;
  platform::deleteSecret(savedSessionKey());
  return SavedSession::dead;
}

} // namespace

SavedSession checkSavedSession(AppState &app, Pacer &pacer) {
  ServiceClient client(pacer, app.stallLimitMs);
  AccountPage page;
  return check(app, client, page);
}

SavedSession resumeSavedSession(const JobContext &job) {
  ServiceClient client(job.pacer, job.app.stallLimitMs);
  AccountPage page;
  const SavedSession outcome = check(job.app, client, page);
  if (outcome == SavedSession::alive) {
    setBusyControls(job.window, false);
    job.window.setStatusText(0, signedInStatus(page));
    job.window.setPicture(Control::图片框1, fetchAvatar(page, client));
  }
  return outcome;
}

bool keepSession(const AppState &app) {
  if (app.sessionCookies.empty())
    return false;
  return platform::storeSecret(savedSessionKey(),
                               "Fotoloom sign-in (" + mainSite() + ")",
                               platform::utf8Text(app.sessionCookies)) ==
         platform::SecretOutcome::done;
}

bool forgetSavedSession() {
  return platform::deleteSecret(savedSessionKey()) ==
         platform::SecretOutcome::done;
}

std::string unsavedSignInStatus(std::string_view signedInStatus) {
  return std::string(signedInStatus) +
         platform::programText(",系统没有可用的密钥环,登录仅在本次运行有效");
}

namespace {

void signInAndKeep(const JobContext &job) {
  // The sign-in's states show as they come; the account's status, which
  // follows the session cookies, waits for the store's answer so that it
  // shows once, with the note when the store kept nothing. The sign-in
  // writes the cookies on this thread, before that status.
  AppState &app = job.app;
  StatusHoldingWindow shown(job.window,
                            [&app] { return !app.sessionCookies.empty(); });
  runQrLogin({job.app, shown, job.pacer});
  if (job.app.sessionCookies.empty())
    return;
  const std::string status = shown.heldStatus();
  job.window.setStatusText(
      0, keepSession(job.app) ? status : unsavedSignInStatus(status));
}

} // namespace

void runLastingLogin(const JobContext &job) {
  setBusyControls(job.window, true);
  if (resumeSavedSession(job) == SavedSession::alive)
    return;
  signInAndKeep(job);
}

void runSignOutAndSignIn(const JobContext &job) {
  setBusyControls(job.window, true);
  forgetSavedSession();
  job.app.sessionCookies.clear();
  job.window.setPicture(Control::图片框1, {});
  signInAndKeep(job);
}

} // namespace fotoloom
