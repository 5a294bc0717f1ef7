#include "service/qr_login.h"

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
  return state == 0 || state == 50114003 || state == 50114008 ||
         state == 50114015;
}

void requestQrCode() {
  HttpRequest request;
  sendGet(request, loginAddress("/sso/qrcode/image?entry=weibo&size=180"
                                "&callback=STK_15180585357051"));
  appState().qrImageJson.parse(unwrapCallback(request.responseText()), true);
}

std::vector<std::uint8_t> fetchQrImage() {
  HttpRequest request;
  sendGet(request, "https:" + appState().qrImageJson.getString("data.image"));
  return request.responseBytes();
}

std::int64_t checkQrState() {
  AppState &app = appState();
  HttpRequest request;
  sendGet(request, loginAddress("/sso/qrcode/check?entry=weibo&qrid=" +
                                app.qrImageJson.getString("data.qrid") +
                                "&callback=STK_15180585357053"));
  app.qrCheckJson.parse(unwrapCallback(request.responseText()), true);
  return app.qrCheckJson.getInteger("retcode");
}

std::vector<std::uint8_t> fetchAccountPage() {
  AppState &app = appState();
  MainWindow *window = mainWindow();
  HttpRequest page;
  sendGet(page, "https://" + mainSite(), &app.sessionCookies);
  const std::string text = page.responseTextFromUtf8();
  const std::string nick = extractBetween(text, "$CONFIG['nick']='", "'");
  if (window != nullptr) {
    window->setStatusText(0, platform::programText("状态:") + nick +
                                 platform::programText(" 已成功登录"));
  }
  const std::string avatar =
      extractBetween(text, "$CONFIG['avatar_large']='", "'");
  // The avatar lives on an image host: no cookies go there.
  HttpRequest image;
  sendGet(image, "https:" + avatar);
  return image.responseBytes();
}

void completeSignIn() {
  AppState &app = appState();
  if (!app.qrCheckJson.has("data.alt")) {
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
  MainWindow *window = mainWindow();
  if (window == nullptr) {
    return;
  }
  setBusyControls(*window, false);
  window->setPicture(Control::图片框1, fetchAccountPage());
}

void runQrLogin() {
  MainWindow *window = mainWindow();
  if (window == nullptr) {
    return;
  }
  setBusyControls(*window, true);
  std::int64_t state = 0;
  while (true) {
    if (state == kQrConfirmed) {
      completeSignIn();
      return;
    }
    if (qrCodeNeedsRenewal(state)) {
      requestQrCode();
      window->setPicture(Control::图片框1, fetchQrImage());
    }
    state = checkQrState();
    responsiveSleep(kPollPauseMs);
    window->setStatusText(0, platform::programText("状态:") +
                                 appState().qrCheckJson.getString("msg"));
  }
}

} // namespace fotoloom
