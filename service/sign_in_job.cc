#include "job_api/app_state.h"
#include "job_api/main_window.h"
#include "platform/codepage.h"
#include "service/busy_controls.h"
#include "service/fetch_policy.h"
#include "service/window_jobs.h"

namespace fotoloom {

void WindowSignIn::onQrCode(std::span<const std::uint8_t> image) {
  job_.window.setPicture(Control::图片框1, image);
}

void WindowSignIn::onQrState(const QrState &state) {
  job_.window.setStatusText(0, platform::programText("状态:") + state.message);
}

void WindowSignIn::onSessionReady(const std::string &cookies) {
  // The cookies first: the enabled controls let the analysis start at once.
  job_.app.sessionCookies = cookies;
  setBusyControls(job_.window, false);
}

void WindowSignIn::onSignedIn(const AccountPage &account) {
  if (showAccount_) {
    job_.window.setStatusText(0, signedInStatus(account));
  }
}

void WindowSignIn::onAvatar(std::span<const std::uint8_t> image) {
  job_.window.setPicture(Control::图片框1, image);
}

void WindowSignIn::onThrottleWait(DWORD remainingMs) {
  job_.window.setStatusText(0, throttleStatusText(remainingMs));
}

SignInOutcome runWindowSignIn(const JobContext &job, WindowSignIn &observer) {
  ServiceClient client(job.pacer, job.app.stallLimitMs);
  SignInOutcome outcome = signIn({job.app.qrImageJson, job.app.qrCheckJson},
                                 client, job.pacer, observer);
  if (outcome.end != SignInEnd::signedIn) {
    if (outcome.end == SignInEnd::noSession) {
      job.app.sessionCookies.clear();
    }
    // Let the user try again.
    setBusyControls(job.window, false);
    job.window.setStatusText(
        0, platform::programText("状态:登录失败,请重新扫码登录"));
  }
  return outcome;
}

void runQrLogin(const JobContext &job) {
  setBusyControls(job.window, true);
  WindowSignIn observer(job, true);
  runWindowSignIn(job, observer);
}

} // namespace fotoloom
