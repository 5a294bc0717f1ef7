// The QR-code sign-in: shows a QR code, polls its state until the account
// holder confirms it, completes the cross-domain sign-in and keeps the
// session cookies in the job's AppState for the analysis and the download.
//
// Every request goes through the job's ServiceClient: tried again where a
// second try is safe, once (but after a throttle) where it could use the
// sign-in token twice.
//
// Threads: the login thread only (one run at a time). It is the only writer
// of qrImageJson, qrCheckJson and sessionCookies.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/job_context.h"
#include "service/service_client.h"

namespace fotoloom {

// The login thread's body: polls until the sign-in has completed, or ends
// at a confirmation without a sign-in token. Pauses come from the
// context's pacer.
void runQrLogin(const JobContext &job);

// The JSON text of a callback-wrapped reply: the text after the first "("
// up to the next ")".
std::string unwrapCallback(std::string_view reply);

// Requests a new QR code; its reply (or an empty document) is left in
// qrImageJson.
void requestQrCode(AppState &app, ServiceClient &client);

// The image bytes of the QR code that qrImageJson names; empty on failure.
std::vector<std::uint8_t> fetchQrImage(const AppState &app,
                                       ServiceClient &client);

// One state check of the current QR code; the reply is left in qrCheckJson.
// Answers its "retcode", 0 when the reply has none or cannot be read.
std::int64_t checkQrState(AppState &app, ServiceClient &client);

// The cross-domain sign-in for the token in qrCheckJson: sets
// sessionCookies, enables the busy controls and shows the account. Without
// a token in qrCheckJson ("data.alt"), or when the sign-in gave no session
// cookie, it enables the controls and shows "状态:登录失败,请重新扫码登录"
// instead.
void completeSignIn(AppState &app, MainWindow &window, ServiceClient &client);

// What the main site's page, read with the session cookies, says of the
// account. `fetched`: the page itself came (a 2xx, wherever its redirects
// ended), rather than no usable answer from the main site.
struct AccountPage {
  bool fetched = false;
  std::string nick;
  std::string avatarAddress; // empty when the page names no account
};

// Reads the account page; `pageKind`: how patiently it is asked for
// (RequestKind::poll for a quick check at start). Shows nothing.
AccountPage readAccountPage(const AppState &app, ServiceClient &client,
                            RequestKind pageKind);

// The avatar's bytes (none when `page` names no avatar or it did not come).
std::vector<std::uint8_t> fetchAvatar(const AccountPage &page,
                                      ServiceClient &client);

// "状态:<nick> 已成功登录" for the account of `page` (program text).
std::string signedInStatus(const AccountPage &page);

// Fetches the account page, shows signedInStatus in the status bar and
// answers the avatar's bytes, as the sign-in ends.
std::vector<std::uint8_t> fetchAccountPage(const AppState &app,
                                           MainWindow &window,
                                           ServiceClient &client);

// State codes of a QR code as the login host answers them: no state yet
// (no reply, or one without "retcode"), confirmed, expired; and every state
// on which a new code is shown because the old one can no longer be
// confirmed.
inline constexpr std::int64_t kQrNoState = 0;
inline constexpr std::int64_t kQrConfirmed = 20000000;
inline constexpr std::int64_t kQrExpired = 50114008;
inline constexpr std::array<std::int64_t, 4> kQrRenewalStates = {
    kQrNoState, 50114003, kQrExpired, 50114015};

bool qrCodeNeedsRenewal(std::int64_t state);

} // namespace fotoloom
