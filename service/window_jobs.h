// The window's three activity threads over the service's cores: each reads
// what it needs from the window and the program's record, runs its core and
// shows what happens in the window's own status texts, rows and pictures.
//
// Threads: each body on its own activity thread (one run of each at a
// time); the observers are called on that thread.
#pragma once

#include <span>
#include <string>

#include "job_api/job_context.h"
#include "service/qr_login.h"

namespace fotoloom {

// The login thread's body: disables the busy controls, polls until the
// sign-in has completed, keeps the session cookies in sessionCookies and
// shows the account, or "状态:登录失败,请重新扫码登录" when the sign-in
// gave no session. qrImageJson and qrCheckJson hold the login host's last
// replies.
void runQrLogin(const JobContext &job);

// The analysis thread's body, for the address in 编辑框1: fills ownerUid,
// ownerNick, ownerFolder, albumListJson and likesJson and one row per album
// plus a last row "我赞过的", and ends with "状态:已成功获取用户相册数据"; or
// shows why it failed, with the rows empty. The busy controls are enabled
// again at the end either way.
void runAlbumAnalysis(const JobContext &job);

// The download thread's body, for the row selected in the album list, into
// albumFolder (ownerFolder + "\" + the row's folder name, albumFolderNames
// of albumListJson: the row's name made safe and distinct). The status bar
// shows the count every 500 ms (or the wait, while the service throttles)
// and the final text of how many photos were saved, already there and
// failed; with 选择框1 ticked the folder opens at the end.
void runAlbumDownload(const JobContext &job);

// A sign-in as the window shows it: the QR codes and the avatar in 图片框1,
// the states in the status bar, the busy controls enabled once the session
// is in sessionCookies.
//
// Threads: the login thread.
class WindowSignIn : public SignInObserver {
public:
  // `showAccount`: whether the account's status is shown as it comes; a
  // caller that shows it later, with more to say, passes false.
  WindowSignIn(const JobContext &job, bool showAccount)
      : job_(job), showAccount_(showAccount) {}

  void onQrCode(std::span<const std::uint8_t> image) override;
  void onQrState(const QrState &state) override;
  void onSessionReady(const std::string &cookies) override;
  void onSignedIn(const AccountPage &account) override;
  void onAvatar(std::span<const std::uint8_t> image) override;
  void onThrottleWait(DWORD remainingMs) override;

private:
  const JobContext &job_;
  const bool showAccount_;
};

// Runs the sign-in with `observer` and keeps its session in sessionCookies;
// a sign-in that gave no session enables the busy controls and says so.
// Answers the outcome.
SignInOutcome runWindowSignIn(const JobContext &job, WindowSignIn &observer);

} // namespace fotoloom
