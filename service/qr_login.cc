#include "service/qr_login.h"

#include <algorithm>

#include "platform/codepage.h"
#include "service/extract_between.h"
#include "service/service_hosts.h"
#include "work/pause_and_lock.h"

namespace fotoloom {
namespace {

constexpr int kPollPauseMs = 500;

std::string loginAddress(std::string_view pathAndQuery) {
  return "https://" + loginHost() + std::string(pathAndQuery);
}

// Requests a new QR code; its reply (or an empty document) is left in
// `image`.
void requestQrCode(JsonDocument &image, ServiceClient &client) {
  const PageReply reply =
      client.fetchPage(RequestKind::poll,
                       loginAddress("/sso/qrcode/image?entry=weibo"
                                    "&size=180&callback=STK_15180585357051"),
                       nullptr);
  // A fresh document: a reply that cannot be read leaves no old one behind.
  image = JsonDocument();
  image.parse(unwrapCallback(reply.text()), true);
}

std::vector<std::uint8_t> fetchQrImage(const JsonDocument &image,
                                       ServiceClient &client) {
  return client
      .fetchPage(RequestKind::poll, "https:" + image.getString("data.image"),
                 nullptr)
      .body;
}

// One state check of the code that `documents.image` names; the reply is
// left in `documents.check`.
QrState checkQrState(QrDocuments documents, ServiceClient &client) {
  const PageReply reply =
      client.fetchPage(RequestKind::poll,
                       loginAddress("/sso/qrcode/check?entry=weibo&qrid=" +
                                    documents.image.getString("data.qrid") +
                                    "&callback=STK_15180585357053"),
                       nullptr);
  // A fresh document: an empty reply, one without "(" or a failed request
  // reads as no state rather than as the state before.
  documents.check = JsonDocument();
  documents.check.parse(unwrapCallback(reply.text()), true);
  return {documents.check.has("retcode"), documents.check.getInteger("retcode"),
          documents.check.getString("msg"), reply.result.last};
}

// The cross-domain sign-in for the token of a confirmed code: the session
// cookies, or why there are none.
SignInOutcome completeSignIn(const JsonDocument &check, ServiceClient &client) {
  SignInOutcome outcome;
  if (!check.has("data.alt")) {
    outcome.end = SignInEnd::noToken;
    return outcome;
  }
  // Both requests spend the sign-in's token: one try each.
  const std::string confirmation =
      loginAddress("/sso/login.php?entry=weibo&returntype=TEXT"
                   "&crossdomain=1&cdult=3&domain=" +
                   mainSiteDomain() + "&alt=" + check.getString("data.alt") +
                   "&savestate=30&callback=STK_150339562381621");
  JsonDocument reply;
  reply.parse(
      unwrapCallback(
          client.fetchPage(RequestKind::oneShot, confirmation, nullptr).text()),
      true);
  // Its reply sets the session cookies, which never travel in the clear.
  const std::string crossDomain =
      withHttps(reply.getString("crossDomainUrlList.[3]"));
  outcome.cookies =
      client.fetchPage(RequestKind::oneShot, crossDomain, nullptr).cookies;
  outcome.end =
      outcome.cookies.empty() ? SignInEnd::noSession : SignInEnd::signedIn;
  return outcome;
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

AccountPage readAccountPage(const std::string &cookies, ServiceClient &client,
                            RequestKind pageKind) {
  const PageReply page =
      client.fetchPage(pageKind, "https://" + mainSite(), &cookies);
  const std::string text = page.textFromUtf8();
  return {page.result.succeeded, extractBetween(text, "$CONFIG['nick']='", "'"),
          extractBetweenW(page.textW(), u"$CONFIG['nick']='", u"'"),
          extractBetween(text, "$CONFIG['avatar_large']='", "'"),
          page.result.last};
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

SignInOutcome signIn(QrDocuments documents, ServiceClient &client, Pacer &pacer,
                     SignInObserver &observer, const SignInOptions &options) {
  client.onWaits(
      [&observer](DWORD remainingMs) { observer.onThrottleWait(remainingMs); });
  QrState state;
  int silentPolls = 0;
  while (state.code != kQrConfirmed) {
    if (qrCodeNeedsRenewal(state.code)) {
      requestQrCode(documents.image, client);
      observer.onQrCode(fetchQrImage(documents.image, client));
    }
    state = checkQrState(documents, client);
    responsiveSleep(kPollPauseMs, pacer);
    observer.onQrState(state);
    silentPolls = state.answered ? 0 : silentPolls + 1;
    if (options.silentPollsAllowed > 0 &&
        silentPolls >= options.silentPollsAllowed) {
      SignInOutcome silent;
      silent.end = SignInEnd::loginHostSilent;
      silent.lastTry = state.lastTry;
      return silent;
    }
  }
  SignInOutcome outcome = completeSignIn(documents.check, client);
  if (outcome.end != SignInEnd::signedIn) {
    return outcome;
  }
  observer.onSessionReady(outcome.cookies);
  outcome.account =
      readAccountPage(outcome.cookies, client, RequestKind::sitePage);
  observer.onSignedIn(outcome.account);
  observer.onAvatar(fetchAvatar(outcome.account, client));
  return outcome;
}

} // namespace fotoloom
