// The sign-in that lasts, against the demo service: registered twice, with a
// real secret store of its own and with none (FOTOLOOM_SECRET_STORE).
#include "app/saved_session.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "job_api/app_state.h"
#include "platform/codepage.h"
#include "platform/secret_store.h"
#include "service/busy_controls.h"
#include "testing/service_fixture.h"
#include "testing/wait.h"

namespace fotoloom {
namespace {

// Tells which of the two registrations is running. Anything but the exact value "present",
// including an unset variable, counts as no store, so each test skips itself in the run it is not
// meant for.
bool storePresent() {
  const char *mode = std::getenv("FOTOLOOM_SECRET_STORE");
  return mode != nullptr && std::string_view(mode) == "present";
}

// Turns the expected texts, written here in UTF-8, into program text, the encoding in which the
// window receives its status texts.
std::string program(std::string_view utf8) {
  return platform::programText(utf8);
}

class SavedSessionTest : public testing::ServiceFixture {
protected:
  // A kept secret can outlive the test that stored it. Both the cookies in the record and the
  // stored session are dropped here, or a test could resume an earlier one's session and never ask
  // for a QR code.
  void SetUp() override {
    ServiceFixture::SetUp();
    appState().sessionCookies.clear();
    forgetSavedSession();
  }

  // Counts the polls for a scan since the service's requests were last cleared. Zero therefore
  // means that the sign-in took place without a QR code.
  std::size_t qrChecks() const {
    return requestsTo("/sso/qrcode/check").size();
  }
};

TEST_F(SavedSessionTest, AScanIsKeptAndTheNextStartShowsTheAccountAtOnce) {
  if (!storePresent())
    GTEST_SKIP() << "needs a secret store";
  runLastingLogin(job());
  const std::string cookies = appState().sessionCookies;
  ASSERT_NE(cookies.find("SUB="), std::string::npos);
  EXPECT_GT(qrChecks(), 0u);
  const ::platform::SecretLookup kept =
      ::platform::lookupSecret(savedSessionKey());
  ASSERT_EQ(kept.outcome, ::platform::SecretOutcome::done);
  // The store holds UTF-8 while the record holds program text, so the cookies are converted before
  // the two are compared.
  EXPECT_EQ(kept.value, platform::utf8Text(cookies));
  EXPECT_EQ(window().statusTexts().back(), program("状态:演示账号 已成功登录"));

  // The next start: a fresh record and window, no QR code at all.
  initAppState();
  testing::TestWindow next;
  // Without this the polls of the first sign-in would still be counted and the zero checks below
  // would fail.
  service().clearRequests();
  runLastingLogin({appState(), next, pacer()});
  EXPECT_EQ(qrChecks(), 0u);
  EXPECT_EQ(requestsTo("/sso/qrcode/image").size(), 0u);
  // The same cookies as before show that the session was resumed and not replaced by a new one.
  EXPECT_EQ(appState().sessionCookies, cookies);
  ASSERT_FALSE(next.statusTexts().empty());
  EXPECT_EQ(next.statusTexts().back(), program("状态:演示账号 已成功登录"));
  ASSERT_FALSE(next.pictures().empty());
  EXPECT_FALSE(next.pictures().back().empty()); // the avatar
  EXPECT_FALSE(next.switches().back().disabled);

  // 退出登录 forgets it and signs in anew with a new session.
  service().clearRequests();
  runSignOutAndSignIn({appState(), next, pacer()});
  EXPECT_GT(qrChecks(), 0u);
  ASSERT_FALSE(appState().sessionCookies.empty());
  // Different cookies, together with the new polls, show a real second sign-in. The store must
  // then hold the new session, since the next start would otherwise load the one that was signed
  // out.
  EXPECT_NE(appState().sessionCookies, cookies);
  EXPECT_EQ(::platform::lookupSecret(savedSessionKey()).value,
            platform::utf8Text(appState().sessionCookies));
}

TEST_F(SavedSessionTest, ADeadSessionIsDeletedAndTheWindowUntouched) {
  if (!storePresent())
    GTEST_SKIP() << "needs a secret store";
  runLastingLogin(job());
  ASSERT_TRUE(keepSession(appState().sessionCookies));
  AppState loaded;
  EXPECT_EQ(loadSavedSession(loaded.sessionCookies), SavedSession::saved);
  EXPECT_EQ(loaded.sessionCookies, appState().sessionCookies);
  service().setKnobs(R"({"session_expired": true})");
  initAppState();
  testing::TestWindow next;
  EXPECT_EQ(resumeSavedSession({appState(), next, pacer()}),
            SavedSession::dead);
  EXPECT_TRUE(appState().sessionCookies.empty());
  EXPECT_TRUE(next.statusTexts().empty());
  EXPECT_TRUE(next.pictures().empty());
  EXPECT_EQ(::platform::lookupSecret(savedSessionKey()).outcome,
            ::platform::SecretOutcome::notFound);
  AppState after;
  EXPECT_EQ(loadSavedSession(after.sessionCookies), SavedSession::none);
  EXPECT_TRUE(after.sessionCookies.empty());
}

// The account page alone tells whether the session holds: an avatar that
// does not come costs no sign-in, and the check without a window asks for
// no avatar at all.
TEST_F(SavedSessionTest, TheAccountPageAloneTellsThatTheSessionHolds) {
  if (!storePresent())
    GTEST_SKIP() << "needs a secret store";
  runLastingLogin(job());
  ASSERT_TRUE(keepSession(appState().sessionCookies));
  const std::string cookies = appState().sessionCookies;
  service().setKnobs(R"({"throttle": [{"role": "image", "path": "/avatar/",
                                       "status": 404}]})");
  initAppState();
  testing::TestWindow next;
  EXPECT_EQ(resumeSavedSession({appState(), next, pacer()}),
            SavedSession::alive);
  EXPECT_EQ(appState().sessionCookies, cookies);
  ASSERT_FALSE(next.statusTexts().empty());
  EXPECT_EQ(next.statusTexts().back(), program("状态:演示账号 已成功登录"));
  EXPECT_EQ(::platform::lookupSecret(savedSessionKey()).outcome,
            ::platform::SecretOutcome::done);

  service().setKnobs("{}");
  service().clearRequests();
  initAppState();
  ServiceClient client(pacer(), appState().stallLimitMs);
  const SessionCheck check = checkSavedSession(client);
  EXPECT_EQ(check.state, SavedSession::alive);
  EXPECT_EQ(check.cookies, cookies);
  const auto requests = service().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/"); // the account page, no avatar
}

// A store that has not answered (its keyring's prompt open, or unable to
// show) holds back nothing of the sign-in: the account, its status and the
// controls come first; the store's answer then says whether it lasts.
TEST_F(SavedSessionTest, TheSignInCompletesBeforeTheStoreAnswers) {
  for (const bool kept : {true, false}) {
    SCOPED_TRACE(kept ? "kept" : "not kept");
    appState().sessionCookies.clear();
    testing::TestWindow window;
    testing::Rendezvous asked(2);
    testing::Rendezvous answer(2);
    std::string askedFor;
    std::thread login([&] {
      signInAndKeep({appState(), window, pacer()},
                    [&](std::string_view cookies) {
                      askedFor = cookies;
                      asked.arriveAndWait();
                      answer.arriveAndWait();
                      return kept;
                    });
    });
    asked.arriveAndWait();
    // The store is still being asked.
    EXPECT_EQ(window.statusTexts().back(), program("状态:演示账号 已成功登录"));
    for (const Control control : kBusyControls)
      EXPECT_FALSE(window.isDisabled(control));
    EXPECT_FALSE(window.pictures().back().empty()); // the avatar
    EXPECT_NE(askedFor.find("SUB="), std::string::npos);
    EXPECT_EQ(appState().sessionCookies, askedFor);
    answer.arriveAndWait();
    login.join();
    EXPECT_EQ(window.statusTexts().back(),
              kept ? program("状态:演示账号 已成功登录")
                   : program("状态:演示账号 已成功登录,系统没有可用的密钥环,"
                             "登录仅在本次运行有效"));
  }
}

TEST_F(SavedSessionTest, WithoutAStoreTheSignInLastsOnlyForThisRun) {
  if (storePresent())
    GTEST_SKIP() << "runs where no secret store answers";
  AppState loaded;
  EXPECT_EQ(loadSavedSession(loaded.sessionCookies), SavedSession::noStore);
  EXPECT_TRUE(loaded.sessionCookies.empty());
  runLastingLogin(job());
  EXPECT_NE(appState().sessionCookies.find("SUB="), std::string::npos);
  EXPECT_EQ(window().statusTexts().back(),
            program("状态:演示账号 已成功登录,系统没有可用的密钥环,"
                    "登录仅在本次运行有效"));
  EXPECT_FALSE(keepSession(appState().sessionCookies));
  EXPECT_EQ(resumeSavedSession(job()), SavedSession::noStore);
}

} // namespace
} // namespace fotoloom
