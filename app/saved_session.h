// The sign-in that outlasts the run: the session cookies of a QR sign-in
// kept in the desktop's secret store (never in a file), and checked against
// the account page at the next start.
//
// Threads: the thread that runs the sign-in (the window's login thread, or
// the command line's own); the secret store's calls block on the session
// bus, and on a prompt of the store for a minute at most.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "job_api/job_context.h"
#include "service/qr_login.h"
#include "service/service_client.h"

namespace fotoloom {

// What became of the saved session at start.
enum class SavedSession {
  none,        // nothing saved
  noStore,     // no secret store answered
  saved,       // one is saved; not checked yet
  alive,       // the account page knows it: it is the job's session now
  dead,        // the service no longer takes it; it has been deleted
  unreachable, // the main site did not answer; the session is kept
};

// The secret store's key of the main site's session, so that sessions of
// different services (the demo's, the real one's) never meet.
std::string savedSessionKey();

// Puts the saved session into `cookies` (program text) without a request:
// saved, none or noStore; `cookies` is left as it was unless one is saved.
SavedSession loadSavedSession(std::string &cookies);

// What the check of a saved session found.
struct SessionCheck {
  SavedSession state = SavedSession::none;
  std::string cookies; // the session when alive, else empty
  AccountPage account; // what the account page said, when it was asked
};

// Loads the saved session and checks it with one request, the account page
// asked for as a quick check: alive when the page names the account. A dead
// session is deleted from the store; one that the main site did not answer
// for is kept.
SessionCheck checkSavedSession(ServiceClient &client);
// The two halves of checkSavedSession, for a caller that asks other pages
// while the account page is on its way: the account page for `cookies`,
// and what it says of the session (a dead one is deleted from the store).
AccountPage askAccountPage(const std::string &cookies, ServiceClient &client);
SessionCheck judgeSavedSession(std::string cookies, AccountPage account);

// As checkSavedSession, for the window: when alive, sessionCookies holds the
// session, the status shows "状态:<nick> 已成功登录" and 图片框1 the avatar,
// as after a scan, and the busy controls are enabled; otherwise
// sessionCookies is left empty and the window untouched.
SavedSession resumeSavedSession(const JobContext &job);

// Keeps `cookies` (program text) in the secret store, replacing an earlier
// session; false when no store keeps it (then nothing is kept anywhere).
bool keepSession(std::string_view cookies);

// Deletes the saved session; false when no secret store answered.
bool forgetSavedSession();

// "状态:<nick> 已成功登录" as the sign-in leaves it, followed by the note that
// the sign-in lasts only for this run (program text).
std::string unsavedSignInStatus(std::string_view signedInStatus);

// Keeps a session (program text) for later runs: true when it will last.
using SessionKeeper = std::function<bool(std::string_view cookies)>;

// Runs the QR sign-in and then keeps its session with `keep`. The account
// shows as soon as the account page names it ("状态:<nick> 已成功登录", the
// controls enabled), before the store is asked: a store that prompts (a
// keyring not made yet, or locked) holds back nothing but its own answer.
// When it keeps nothing the status then says that the sign-in lasts only for
// this run.
void signInAndKeep(const JobContext &job, const SessionKeeper &keep);

// The window's login thread body: resumes an alive saved session, or runs
// signInAndKeep with keepSession.
void runLastingLogin(const JobContext &job);

// The body behind "退出登录": deletes the saved session, clears the job's
// session and 图片框1, then runs the QR sign-in again as at start (without
// looking for a saved session).
void runSignOutAndSignIn(const JobContext &job);

} // namespace fotoloom
