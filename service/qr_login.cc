#include "service/qr_login.h"

#include <algorithm>

#include "core/app_state.h"
#include "core/main_window.h"
#include "http/http_request.h"
#include "platform/codepage.h"
#include "service/busy_controls.h"
#include "service/extract_between.h"
#include "service/service_hosts.h"
#include "service/service_request.h"
#include "work/pacing.h"
#include "json/json_document.h"

namespace fotoloom {
namespace {

constexpr int kPollPauseMs = 500;

std::string loginAddress(std::string_view pathAndQuery) {
  return "https://" + loginHost() + std::string(pathAndQuery);
}

} // namespace

std::string unwrapCallback(std::string_view reply) {
  return extractBetween(reply, "(", ")");
}

bool qrCodeNeedsRenewal(std::int64_t state) {
  return std::ranges::find(kQrRenewalStates, state) != kQrRenewalStates.end();
}

void requestQrCode(AppState &app) {
  HttpRequest request;
  sendGet(request, loginAddress("/sso/qrcode/image?entry=weibo&size=180"
                                "&callback=STK_15180585357051"));
  // A fresh document: a reply that cannot be read leaves no old one behind.
  app.qrImageJson = JsonDocument();
  app.qrImageJson.parse(unwrapCallback(request.responseText()), true);
}

std::vector<std::uint8_t> fetchQrImage(const AppState &app) {
  HttpRequest request;
  sendGet(request, "https:" + app.qrImageJson.getString("data.image"));
  return request.responseBytes();
}

std::int64_t checkQrState(AppState &app) {
  HttpRequest request;
  sendGet(request, loginAddress("/sso/qrcode/check?entry=weibo&qrid=" +
                                app.qrImageJson.getString("data.qrid") +
                                "&callback=STK_15180585357053"));
  // A fresh document: an empty reply, one without "(" or a failed request
  // reads as state 0 rather than as the state before.
  app.qrCheckJson = JsonDocument();
  app.qrCheckJson.parse(unwrapCallback(request.responseText()), true);
  return app.qrCheckJson.getInteger("retcode");
}

std::vector<std::uint8_t> fetchAccountPage(const AppState &app,
                                           MainWindow &window) {
  HttpRequest page;
  sendGet(page, "https://" + mainSite(), &app.sessionCookies);
  const std::string text = page.responseTextFromUtf8();
  const std::string nick = extractBetween(text, "$CONFIG['nick']='", "'");
  window.setStatusText(0, platform::programText("状态:") + nick +
                              platform::programText(" 已成功登录"));
  const std::string avatar =
      extractBetween(text, "$CONFIG['avatar_large']='", "'");
  // The avatar lives on an image host: no cookies go there.
  HttpRequest image;
  sendGet(image, "https:" + avatar);
  return image.responseBytes();
}

namespace {

// The sign-in did not give a session: say so, and let the user try again.
void signInFailed(MainWindow &window) {
  setBusyControls(window, false);
  window.setStatusText(0,
                       platform::programText("状态:登录失败,请重新扫码登录"));
}

} // namespace

void completeSignIn(AppState &app, MainWindow &window) {
  if (!app.qrCheckJson.has("data.alt")) {
    signInFailed(window);
    return;
  }
  JsonDocument reply;
  {
    HttpRequest request;
    sendGet(request,
            loginAddress("/sso/login.php?entry=weibo&returntype=TEXT"
                         "&crossdomain=1&cdult=3&domain=" +
                         mainSiteDomain() +
                         "&alt=" + app.qrCheckJson.getString("data.alt") +
                         "&savestate=30&callback=STK_150339562381621"));
    reply.parse(unwrapCallback(request.responseText()), true);
  }
  {
    // Its reply sets the session cookies, which never travel in the clear.
    HttpRequest request;
    sendGet(request, withHttps(reply.getString("crossDomainUrlList.[3]")));
    request.responseText();
    app.sessionCookies = request.responseCookies();
  }
  if (app.sessionCookies.empty()) {
    signInFailed(window);
    return;
  }
  setBusyControls(window, false);
  window.setPicture(Control::图片框1, fetchAccountPage(app, window));
}

void runQrLogin(const JobContext &job) {
  setBusyControls(job.window, true);
  std::int64_t state = kQrNoState;
  while (true) {
    if (state == kQrConfirmed) {
      completeSignIn(job.app, job.window);
      return;
    }
    if (qrCodeNeedsRenewal(state)) {
      requestQrCode(job.app);
      job.window.setPicture(Control::图片框1, fetchQrImage(job.app));
    }
    state = checkQrState(job.app);
    responsiveSleep(kPollPauseMs, job.pacer);
    job.window.setStatusText(0, platform::programText("状态:") +
                                    job.app.qrCheckJson.getString("msg"));
  }
}

} // namespace fotoloom
