#include "service/window_jobs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "job_api/app_state.h"
#include "job_api/controls.h"
#include "platform/codepage.h"
#include "service/busy_controls.h"
#include "testing/service_fixture.h"

namespace fotoloom {
namespace {

using testing::ServiceFixture;

std::string program(const char *utf8) { return platform::programText(utf8); }

bool isPng(const std::vector<std::uint8_t> &bytes) {
  return bytes.size() > 8 && bytes[0] == 0x89 && bytes[1] == 'P' &&
         bytes[2] == 'N' && bytes[3] == 'G';
}

class QrLoginTest : public ServiceFixture {};

TEST_F(QrLoginTest, SignsInKeepsTheCookiesAndShowsTheAccount) {
  service().setKnobs(R"({"confirm_after_polls": 3})");
  runQrLogin(job());

  const AppState &app = appState();
  EXPECT_NE(app.sessionCookies.find("SUB="), std::string::npos);
  EXPECT_NE(app.sessionCookies.find("; SUBP="), std::string::npos);
  EXPECT_EQ(app.sessionCookies.find("path="), std::string::npos);

  // Waiting, scanned, confirmed, then the account.
  const std::vector<std::string> expected = {
      program("状态:未使用"), program("状态:成功扫描,请在手机点击确认以登录"),
      program("状态:登录成功"), program("状态:演示账号 已成功登录")};
  EXPECT_EQ(window().statusTexts(), expected);

  // The QR code first, the avatar last; both real pictures.
  const auto pictures = window().pictures();
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_TRUE(isPng(pictures.front()));
  EXPECT_TRUE(isPng(pictures.back()));
  EXPECT_NE(pictures.front(), pictures.back());

  // The busy controls: all disabled at the start, all enabled at the end.
  const auto switches = window().switches();
  ASSERT_EQ(switches.size(), 2 * kBusyControls.size());
  for (std::size_t i = 0; i < kBusyControls.size(); ++i) {
    EXPECT_EQ(switches[i].control, kBusyControls[i]);
    EXPECT_TRUE(switches[i].disabled);
    EXPECT_EQ(switches[kBusyControls.size() + i].control, kBusyControls[i]);
    EXPECT_FALSE(switches[kBusyControls.size() + i].disabled);
  }

  // The cookies went to the main site only, never to an image host.
  for (const auto &request : service().requests()) {
    SCOPED_TRACE(request.role + " " + request.path);
    EXPECT_EQ(request.hasCookie, request.role == "main" && request.path == "/");
  }
  ASSERT_EQ(requestsTo("/").size(), 1u);
  EXPECT_EQ(requestsTo("/").front().cookie, app.sessionCookies);
  ASSERT_EQ(requestsTo("/sso/login.php").size(), 1u);
  const std::string &mainSite = service().mainSite();
  EXPECT_EQ(requestsTo("/sso/login.php").front().query.at("domain"),
            mainSite.substr(0, mainSite.rfind(':')));
}

struct StateCase {
  const char *name;
  const char *script;  // answers of the state checks, then confirmation
  std::size_t qrCodes; // QR codes requested
  std::vector<std::string> statuses; // UTF-8, before the account's
};

class QrStateTest : public ServiceFixture,
                    public ::testing::WithParamInterface<StateCase> {};

TEST_P(QrStateTest, RenewsTheCodeOnlyOnTheExpiryStates) {
  const StateCase &c = GetParam();
  service().setKnobs(std::string(R"({"check_script": )") + c.script + "}");
  runQrLogin(job());
  EXPECT_EQ(requestsTo("/sso/qrcode/image").size(), c.qrCodes);
  // Each QR code shown came with its own image request.
  std::size_t images = 0;
  for (const auto &request : service().requests()) {
    images += request.role == "image" && request.path.starts_with("/qrcode/");
  }
  EXPECT_EQ(images, c.qrCodes);
  auto statuses = window().statusTexts();
  ASSERT_FALSE(statuses.empty());
  statuses.pop_back(); // the account's
  std::vector<std::string> expected;
  for (const auto &status : c.statuses) {
    expected.push_back(program(status.c_str()));
  }
  EXPECT_EQ(statuses, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, QrStateTest,
    ::testing::Values(
        StateCase{"ExpiredCodesRenew",
                  "[50114008, 50114003, 50114015, 20000000]",
                  4,
                  {"状态:二维码已失效", "状态:该二维码已过期,请重新扫描",
                   "状态:二维码不存在或已失效", "状态:登录成功"}},
        StateCase{"OtherCodesKeep",
                  "[50114001, 50114002, 12345, 20000000]",
                  1,
                  {"状态:未使用", "状态:成功扫描,请在手机点击确认以登录",
                   "状态:未知状态", "状态:登录成功"}},
        StateCase{"EmptyReplyRenews",
                  R"([{"raw": ""}, 50114001, 20000000])",
                  2,
                  {"状态:", "状态:未使用", "状态:登录成功"}},
        StateCase{"UnreadableReplyRenews",
                  R"js([{"raw": "STK_1(<html>busy</html>)"}, 20000000])js",
                  2,
                  {"状态:", "状态:登录成功"}},
        // After a good reply, an unreadable one is state 0 all the same:
        // nothing of the reply before is read again.
        StateCase{"EmptyReplyAfterAGoodOneRenews",
                  R"([50114001, {"raw": ""}, 20000000])",
                  2,
                  {"状态:未使用", "状态:", "状态:登录成功"}},
        StateCase{"ReplyWithoutParenthesisAfterAGoodOneRenews",
                  R"([50114002, {"raw": "busy"}, 50114001, 20000000])",
                  2,
                  {"状态:成功扫描,请在手机点击确认以登录",
                   "状态:", "状态:未使用", "状态:登录成功"}},
        // The reply is cut at the ")" inside its message, so it cannot be
        // read and counts as state 0.
        StateCase{
            "ParenthesisInMessageCuts",
            R"js([{"raw": "STK_1({\"retcode\":50114001,\"msg\":\"a)b\"})"},
                      20000000])js",
            2,
            {"状态:", "状态:登录成功"}}),
    [](const ::testing::TestParamInfo<StateCase> &info) {
      return info.param.name;
    });

TEST_F(QrLoginTest, ConfirmationWithoutTokenIsAFailedSignIn) {
  service().setKnobs(
      R"({"check_script": [50114002, {"code": 20000000, "alt": false}]})");
  runQrLogin(job());
  EXPECT_TRUE(appState().sessionCookies.empty());
  EXPECT_TRUE(requestsTo("/sso/login.php").empty());
  EXPECT_FALSE(window().isDisabled(Control::按钮1));
  EXPECT_FALSE(window().isDisabled(Control::超级列表框1));
  EXPECT_EQ(window().lastStatus(), program("状态:登录失败,请重新扫码登录"));
}

TEST_F(QrLoginTest, SignInReplyWithoutCrossDomainListIsAFailedSignIn) {
  service().setKnobs(R"js({"confirm_after_polls": 1, "raw_replies":
      {"/sso/login.php": "STK_150339562381621({\"retcode\":\"0\",\"uid\":\"1\"});"}})js");
  runQrLogin(job());
  EXPECT_TRUE(appState().sessionCookies.empty());
  EXPECT_FALSE(window().isDisabled(Control::按钮1));
  EXPECT_FALSE(window().isDisabled(Control::超级列表框1));
  // No session: no account page is asked for, nothing reads as success.
  EXPECT_TRUE(requestsTo("/").empty());
  EXPECT_EQ(window().lastStatus(), program("状态:登录失败,请重新扫码登录"));
}

TEST_F(QrLoginTest, PageWithoutMarkersShowsNoNickAndNoAvatar) {
  service().setKnobs(R"({"confirm_after_polls": 1, "raw_replies":
      {"/": "<html><script>var $CONFIG = {};</script></html>"}})");
  runQrLogin(job());
  EXPECT_FALSE(appState().sessionCookies.empty());
  EXPECT_EQ(window().lastStatus(), program("状态: 已成功登录"));
  const auto pictures = window().pictures();
  ASSERT_EQ(pictures.size(), 2u);
  EXPECT_TRUE(pictures.back().empty());
}

TEST_F(QrLoginTest, PlainHttpCrossDomainAddressIsFetchedOverHttps) {
  // The demo's hosts speak HTTPS only: the cookies arrive only because the
  // address is not fetched in the clear.
  service().setKnobs(
      R"({"confirm_after_polls": 1, "cross_domain_scheme": "http"})");
  runQrLogin(job());
  EXPECT_NE(appState().sessionCookies.find("SUB="), std::string::npos);
  EXPECT_EQ(requestsTo("/wbsso/login").size(), 1u);
}

// The sign-in's requests go through the retrying client: a check that
// fails once is tried again (the code being scanned stays), while the
// request that spends the sign-in token is sent once, and again only after
// a throttling reply, which refuses it unread.
TEST_F(QrLoginTest, RetriesWhatIsSafeToRepeatAndSpendsTheTokenOnce) {
  struct Case {
    const char *name;
    const char *role;
    const char *path;
    int status;
    std::size_t sent; // requests to `path`
    bool signedIn;
  };
  const Case cases[] = {
      {"a check that fails once", "login", "/sso/qrcode/check", 503, 3, true},
      {"a QR code that fails once", "login", "/sso/qrcode/image", 500, 2, true},
      {"a failed confirmation", "login", "/sso/login.php", 503, 1, false},
      {"a throttled confirmation", "login", "/sso/login.php", 418, 2, true},
      {"a failed cross-domain sign-in", "main", "/wbsso/login", 502, 1, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    appState().sessionCookies.clear();
    service().setKnobs(std::string(R"({"confirm_after_polls": 2,
        "throttle": [{"role": ")") +
                       c.role + R"(", "path": ")" + c.path +
                       R"(", "status": )" + std::to_string(c.status) +
                       R"(, "first": 1}]})");
    service().clearRequests();
    runQrLogin(job());
    EXPECT_EQ(requestsTo(c.path).size(), c.sent);
    // One QR code: no failure replaced the one being scanned.
    EXPECT_EQ(requestsTo("/sso/qrcode/image").size(),
              std::string_view(c.path) == "/sso/qrcode/image" ? 2u : 1u);
    EXPECT_EQ(!appState().sessionCookies.empty(), c.signedIn);
    EXPECT_EQ(window().lastStatus(),
              c.signedIn ? program("状态:演示账号 已成功登录")
                         : program("状态:登录失败,请重新扫码登录"));
  }
}

// The sign-in's core as a front end without a window drives it.
struct SignInRecorder final : SignInObserver {
  void onQrCode(std::span<const std::uint8_t>) override { ++codes; }
  void onQrState(const QrState &state) override { states.push_back(state); }
  void onSessionReady(const std::string &session) override {
    cookies = session;
  }
  void onSignedIn(const AccountPage &page) override { account = page; }
  int codes = 0;
  std::vector<QrState> states;
  std::string cookies;
  AccountPage account;
};

TEST_F(QrLoginTest, TheCoreAnswersTheAccountWithItsNicknameWhole) {
  service().setKnobs(R"({"confirm_after_polls": 1,
      "account": {"uid": "5012345678", "nick": "扫码🙂账号"}})");
  ServiceClient client(pacer(), appState().stallLimitMs);
  JsonDocument image;
  JsonDocument check;
  SignInRecorder recorder;
  const SignInOutcome outcome =
      fotoloom::signIn({image, check}, client, pacer(), recorder);
  ASSERT_EQ(outcome.end, SignInEnd::signedIn);
  EXPECT_EQ(outcome.account.nickW, u"扫码🙂账号");
  EXPECT_NE(outcome.cookies.find("SUB="), std::string::npos);
  EXPECT_EQ(recorder.cookies, outcome.cookies);
  EXPECT_EQ(recorder.account.nickW, outcome.account.nickW);
  EXPECT_EQ(recorder.codes, 1);
  EXPECT_TRUE(appState().sessionCookies.empty()); // the core keeps no record
}

TEST_F(QrLoginTest, StatesWithoutAnAnswerEndTheSignInOnlyWhenAskedAndInARow) {
  // Two silent checks, an answer, then three silent ones: the third of
  // those ends it.
  service().setKnobs(R"json({"check_script": [{"raw": ""}, {"raw": "x"},
      50114001, {"raw": ""}, {"raw": "STK_1(oops)"}, {"raw": ""}]})json");
  ServiceClient client(pacer(), appState().stallLimitMs);
  JsonDocument image;
  JsonDocument check;
  SignInRecorder recorder;
  const SignInOutcome outcome = fotoloom::signIn(
      {image, check}, client, pacer(), recorder, {.silentPollsAllowed = 3});
  EXPECT_EQ(outcome.end, SignInEnd::loginHostSilent);
  EXPECT_TRUE(outcome.cookies.empty());
  ASSERT_EQ(recorder.states.size(), 6u);
  EXPECT_TRUE(recorder.states[2].answered);
  EXPECT_EQ(recorder.states[2].code, kQrWaiting);
  EXPECT_FALSE(recorder.states[5].answered);
}

TEST(UnwrapCallback, TakesTheTextBetweenTheFirstParentheses) {
  EXPECT_EQ(unwrapCallback("window.STK_1 && STK_1({\"a\":1});"), "{\"a\":1}");
  EXPECT_EQ(unwrapCallback("{\"a\":1}"), "");
}

} // namespace
} // namespace fotoloom
