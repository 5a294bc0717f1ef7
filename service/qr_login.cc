/*
 * Signs in by polling: runQrLogin shows a QR code, checks its state until it is confirmed, then
 * hands over to completeSignIn. The steps pass their results through AppState, so their order
 * matters. requestQrCode fills qrImageJson, which both the picture and the state check read;
 * checkQrState fills qrCheckJson, whose token completeSignIn trades for sessionCookies; the
 * account page is then read with those cookies. The other requests are given no cookies.
 */
#include "service/qr_login.h"

#include <algorithm>

#include "core/app_state.h"
#include "core/main_window.h"
#include "platform/codepage.h"
#include "service/busy_controls.h"
#include "service/extract_between.h"
#include "service/service_hosts.h"
#include "work/pacing.h"
#include "json/json_document.h"

namespace fotoloom {
namespace {

constexpr int kPollPauseMs = 500;

std::string loginAddress(std::string_view pathAndQuery) {
  return "https://" + loginHost() + std::string(pathAndQuery);
}

} // namespace

// A ")" inside the JSON ends the text early: X({"msg":"a)b"}) yields {"msg":"a, which no longer
// parses, so the caller sees an unreadable reply.
std::string unwrapCallback(std::string_view reply) {
  return extractBetween(reply, "(", ")");
}

// The list contains kQrNoState, so a check without a readable answer replaces the code just as an
// expiry does.
bool qrCodeNeedsRenewal(std::int64_t state) {
  return std::ranges::find(kQrRenewalStates, state) != kQrRenewalStates.end();
}

void requestQrCode(AppState &app, ServiceClient &client) {
  const PageReply reply =
      client.fetchPage(RequestKind::poll,
                       loginAddress("/sso/qrcode/image?entry=weibo"
                                    "&size=180&callback=STK_15180585357051"),
                       nullptr);
  // A fresh document: a reply that cannot be read leaves no old one behind.
  app.qrImageJson = JsonDocument();
  app.qrImageJson.parse(unwrapCallback(reply.text()), true);
}

// "data.image" has to start with "//", since only the scheme is put in front of it here.
std::vector<std::uint8_t> fetchQrImage(const AppState &app,
                                       ServiceClient &client) {
  return client
      .fetchPage(RequestKind::poll,
                 "https:" + app.qrImageJson.getString("data.image"), nullptr)
      .body;
}

// The qrid comes from the latest requestQrCode, which must therefore have run first; the check
// always concerns the code now in qrImageJson.
std::int64_t checkQrState(AppState &app, ServiceClient &client) {
  const PageReply reply =
      client.fetchPage(RequestKind::poll,
                       loginAddress("/sso/qrcode/check?entry=weibo&qrid=" +
                                    app.qrImageJson.getString("data.qrid") +
                                    "&callback=STK_15180585357053"),
                       nullptr);
  // A fresh document: an empty reply, one without "(" or a failed request
  // reads as state 0 rather than as the state before.
  app.qrCheckJson = JsonDocument();
  app.qrCheckJson.parse(unwrapCallback(reply.text()), true);
  return app.qrCheckJson.getInteger("retcode");
}

AccountPage readAccountPage(const AppState &app, ServiceClient &client,
                            RequestKind pageKind) {
  const PageReply page =
      client.fetchPage(pageKind, "https://" + mainSite(), &app.sessionCookies);
  const std::string text = page.textFromUtf8();
  // Each value runs up to the next single quote, so $CONFIG['nick']='Ann' gives Ann. `fetched`
  // depends on the request alone: a page without these markers still counts as fetched, with an
  // empty nick and no avatar.
  return {page.result.succeeded, extractBetween(text, "$CONFIG['nick']='", "'"),
          extractBetween(text, "$CONFIG['avatar_large']='", "'")};
}

std::vector<std::uint8_t> fetchAvatar(const AccountPage &page,
                                      ServiceClient &client) {
  // Without this test the request would go to the bare address "https:".
  if (page.avatarAddress.empty())
    return {};
  // The avatar lives on an image host: no cookies go there.
  return client
      .fetchPage(RequestKind::photo, "https:" + page.avatarAddress, nullptr)
      .body;
}

std::string signedInStatus(const AccountPage &page) {
  return platform::programText("状态:") + page.nick +
         platform::programText(" 已成功登录");
}

std::vector<std::uint8_t> fetchAccountPage(const AppState &app,
                                           MainWindow &window,
                                           ServiceClient &client) {
  const AccountPage page = readAccountPage(app, client, RequestKind::sitePage);
  // The status comes before the avatar's request, so the account's name shows while the picture
  // loads and even if it never arrives.
  window.setStatusText(0, signedInStatus(page));
  return fetchAvatar(page, client);
}

namespace {

// The sign-in did not give a session: say so, and let the user try again.
void signInFailed(MainWindow &window) {
  setBusyControls(window, false);
  window.setStatusText(0,
                       platform::programText("状态:登录失败,请重新扫码登录"));
}

} // namespace

void completeSignIn(AppState &app, MainWindow &window, ServiceClient &client) {
  if (!app.qrCheckJson.has("data.alt")) {
    signInFailed(window);
    return;
  }
  // Both requests spend the sign-in's token: one try each.
  const std::string confirmation = loginAddress(
      "/sso/login.php?entry=weibo&returntype=TEXT"
      "&crossdomain=1&cdult=3&domain=" +
      mainSiteDomain() + "&alt=" + app.qrCheckJson.getString("data.alt") +
      "&savestate=30&callback=STK_150339562381621");
  JsonDocument reply;
  reply.parse(
      unwrapCallback(
          client.fetchPage(RequestKind::oneShot, confirmation, nullptr).text()),
      true);
  // Its reply sets the session cookies, which never travel in the clear.
  const std::string crossDomain =
      withHttps(reply.getString("crossDomainUrlList.[3]"));
  // This overwrites the cookies of any earlier sign-in even when the request fails. A sign-in that
  // ends without a token returns above and leaves them as they were.
  app.sessionCookies =
      client.fetchPage(RequestKind::oneShot, crossDomain, nullptr).cookies;
  // One test covers a failure of either request: a failed confirmation leaves no usable address,
  // and so no cookies here.
  if (app.sessionCookies.empty()) {
    signInFailed(window);
    return;
  }
  // The controls are released before the account page is fetched, so a slow page or avatar does
  // not keep them disabled.
  setBusyControls(window, false);
  window.setPicture(Control::图片框1, fetchAccountPage(app, window, client));
}

void runQrLogin(const JobContext &job) {
  ServiceClient client(job.pacer, job.app.stallLimitMs);
  client.showWaitsOn(&job.window);
  setBusyControls(job.window, true);
  // The starting value is one of the renewal states, so the first pass requests the first code
  // without a special case. With the answers 50114001, an empty reply and 20000000, two codes are
  // requested: one at the start and one after the empty reply.
  std::int64_t state = kQrNoState;
  while (true) {
    // Tested at the top of the loop, so the pass that received the confirmation still pauses and
    // shows its message before the sign-in is completed.
    if (state == kQrConfirmed) {
      completeSignIn(job.app, job.window, client);
      return;
    }
    if (qrCodeNeedsRenewal(state)) {
      requestQrCode(job.app, client);
      job.window.setPicture(Control::图片框1, fetchQrImage(job.app, client));
    }
    state = checkQrState(job.app, client);
    responsiveSleep(kPollPauseMs, job.pacer);
    job.window.setStatusText(0, platform::programText("状态:") +
                                    job.app.qrCheckJson.getString("msg"));
  }
}

} // namespace fotoloom
