// The QR-code sign-in as a core that any front end drives: it shows a QR
// code, polls its state until the account holder confirms it, completes the
// cross-domain sign-in and answers the session with the account it belongs
// to. What happens on the way reaches the front end through its observer.
//
// Every request goes through the caller's ServiceClient: tried again where a
// second try is safe, once (but after a throttle) where it could use the
// sign-in token twice.
//
// Threads: one sign-in on one thread at a time; the observer is called on
// that thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win_types.h"
#include "service/service_client.h"
#include "work/pacer.h"
#include "json/json_document.h"

namespace fotoloom {

// State codes of a QR code as the login host answers them: no state yet
// (no reply, or one without "retcode"), waiting, scanned, confirmed, expired;
// and every state on which a new code is shown because the old one can no
// longer be confirmed.
inline constexpr std::int64_t kQrNoState = 0;
inline constexpr std::int64_t kQrWaiting = 50114001;
inline constexpr std::int64_t kQrScanned = 50114002;
inline constexpr std::int64_t kQrUsed = 50114004;
inline constexpr std::int64_t kQrConfirmed = 20000000;
inline constexpr std::int64_t kQrExpired = 50114008;
inline constexpr std::array<std::int64_t, 4> kQrRenewalStates = {
    kQrNoState, 50114003, kQrExpired, 50114015};

bool qrCodeNeedsRenewal(std::int64_t state);

// One state check as it came back.
struct QrState {
  bool answered = false; // the reply carried a "retcode"
  std::int64_t code = kQrNoState;
  std::string message;    // its "msg", program text
  AttemptOutcome lastTry; // how the check's request ended
};

// What the main site's page, read with the session cookies, says of the
// account. `fetched`: the page itself came (a 2xx, wherever its redirects
// ended), rather than no usable answer from the main site.
struct AccountPage {
  bool fetched = false;
  std::string nick;          // program text ("?" where the code page lacks)
  std::u16string nickW;      // whole
  std::string avatarAddress; // empty when the page names no account
  AttemptOutcome lastTry;    // not fetched: how the last try ended
};

// What a sign-in reports as it goes. Every event has a default that ignores
// it.
class SignInObserver {
public:
  virtual ~SignInObserver() = default;
  // A new QR code's picture (empty when it did not come).
  virtual void onQrCode(std::span<const std::uint8_t> /*image*/) {}
  // A state check's answer, after the pause that follows it.
  virtual void onQrState(const QrState & /*state*/) {}
  // The session is there, `cookies` (program text); the account page is
  // asked for next.
  virtual void onSessionReady(const std::string & /*cookies*/) {}
  // The account page has come: `account` is what the account page said of it
  // (the avatar follows in onAvatar).
  virtual void onSignedIn(const AccountPage & /*account*/) {}
  // The account's avatar (empty when it did not come).
  virtual void onAvatar(std::span<const std::uint8_t> /*image*/) {}
  // A request waits at a throttle gate, `remainingMs` to go.
  virtual void onThrottleWait(DWORD /*remainingMs*/) {}
};

// Where the sign-in keeps the login host's replies: the current QR code's
// and its last state check's.
struct QrDocuments {
  JsonDocument &image;
  JsonDocument &check;
};

struct SignInOptions {
  // State checks without a state in a row after which the login host counts
  // as unreachable; 0 polls for ever (the window's sign-in waits for the
  // user however long the network is away).
  int silentPollsAllowed = 0;
};

enum class SignInEnd {
  signedIn,
  noToken,         // the code was confirmed without a sign-in token
  noSession,       // the sign-in's reply set no session cookie
  loginHostSilent, // silentPollsAllowed checks in a row went unanswered
};

struct SignInOutcome {
  SignInEnd end = SignInEnd::noSession;
  std::string cookies;    // the session, program text; empty unless signedIn
  AccountPage account;    // when signedIn
  AttemptOutcome lastTry; // loginHostSilent: how the last check's try ended
};

// Polls until the code is confirmed and the sign-in completed (or failed);
// pauses come from `pacer`.
SignInOutcome signIn(QrDocuments documents, ServiceClient &client, Pacer &pacer,
                     SignInObserver &observer,
                     const SignInOptions &options = {});

// The JSON text of a callback-wrapped reply: the text after the first "("
// up to the next ")".
std::string unwrapCallback(std::string_view reply);

// Reads the account page with `cookies`; `pageKind`: how patiently it is
// asked for (RequestKind::poll for a quick check at start).
AccountPage readAccountPage(const std::string &cookies, ServiceClient &client,
                            RequestKind pageKind);

// The avatar's bytes (none when `page` names no avatar or it did not come).
std::vector<std::uint8_t> fetchAvatar(const AccountPage &page,
                                      ServiceClient &client);

// "状态:<nick> 已成功登录" for the account of `page` (program text).
std::string signedInStatus(const AccountPage &page);

} // namespace fotoloom
