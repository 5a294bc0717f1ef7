/*
 * Runs album analyses against a scripted test service and checks what the user and the hosts see
 * of them. A test describes the service with JSON knobs, which must be set before the run, calls
 * analyse() with a profile address, then compares the window's rows and status, the app state and
 * the requests that the service received. Requests go on counting within a test, so tests that run
 * several analyses clear them where an exact count matters. The parameterised suites reuse the
 * signed-in fixture for failures, typed addresses and folder names.
 */
#include "service/window_jobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "job_api/app_state.h"
#include "job_api/controls.h"
#include "platform/codepage.h"
#include "platform/file_system.h"
#include "service/album_analysis.h"
#include "service/fetch_policy.h"
#include "service/service_client.h"
#include "testing/environment.h"
#include "testing/service_fixture.h"
#include "testing/test_files.h"

namespace fotoloom {
namespace {

using testing::ServiceFixture;
using Rows = std::vector<std::vector<std::string>>;

// Window rows and statuses come back in the program's own text encoding, so a UTF-8 literal has to
// pass through here before it is compared with them. rowsW() gives UTF-16 and needs no such step.
std::string program(const char *utf8) { return platform::programText(utf8); }

class AlbumAnalysisTest : public ServiceFixture {
protected:
  void SetUp() override {
    // The base fixture is set up first because signIn() works on what it prepares. Every test here
    // therefore starts with session cookies in the app state.
    ServiceFixture::SetUp();
    signIn();
  }
};

TEST_F(AlbumAnalysisTest, ListsEveryAlbumAndTheLikedPhotos) {
  // The replies mix types on purpose: "type" is a text in one album and a number in the next,
  // "count" is a word, and one date is a number. Each bad field may spoil its own cell only, never
  // the row or the run.
  service().setKnobs(R"({
    "owner": {"uid": "1234567890", "nick": "样例用户"},
    "albums": [
      {"caption": "微博配图", "photos": 70, "type": "3", "created_at": "2014-07-26"},
      {"caption": "头像相册", "photos": 3, "type": 18, "count": "many"},
      {"caption": "旅行", "photos": 2, "created_at": 20140830}],
    "likes": 101})");
  analyse(profileAddress());

  const AppState &app = appState();
  EXPECT_EQ(app.ownerUid, "1234567890");
  EXPECT_EQ(app.ownerNick, program("样例用户"));
  EXPECT_EQ(app.ownerFolder, platform::programFolderW() + u"\\样例用户");
  // Named only: no folder before a photo goes there.
  EXPECT_FALSE(
      std::filesystem::exists(programFolder() / testing::utf8Path("样例用户")));

  // Rows are number, name, photo count and date. The second album sets no created_at, so its date
  // is the one the service fills in. The liked photos follow the albums as one more row, numbered
  // on from them, with "-" for a date.
  const Rows expected = {
      {"1", program("微博配图"), "70", "2014-07-26"},
      {"2", program("头像相册"), "0", "2015-01-01"}, // count not a number
      {"3", program("旅行"), "2", ""},               // date not a text
      {"4", program("我赞过的"), "101", "-"},
  };
  EXPECT_EQ(window().rows(), expected);
  EXPECT_EQ(window().lastStatus(), program("状态:已成功获取用户相册数据"));
  EXPECT_FALSE(window().isDisabled(Control::超级列表框1));
  EXPECT_FALSE(window().isDisabled(Control::按钮1));

  // Every request went to the service's own hosts over HTTPS with the
  // session cookies.
  const auto requests = service().requests();
  // Three requests are the profile page, one page of albums (three fit into a page of 20) and the
  // liked photos. The count is asserted, not just expected, because the indexing below relies on
  // it.
  ASSERT_EQ(requests.size(), 3u);
  for (const auto &request : requests) {
    EXPECT_TRUE(request.hasCookie);
    EXPECT_EQ(request.cookie, app.sessionCookies);
  }
  EXPECT_EQ(requests[1].path, "/albums/get_all");
  EXPECT_EQ(requests[1].query.at("uid"), "1234567890");
  EXPECT_EQ(requests[2].path, "/likes/get_photos");
}

// Album names reach the list whole: characters that code page 936 lacks
// are kept, and names it holds come out as they always did.
TEST_F(AlbumAnalysisTest, ListShowsNamesBeyondTheCodePageWhole) {
  service().setKnobs(R"({"albums": [
      {"caption": "旅行😀", "photos": 1}, {"caption": "旅行😺", "photos": 1},
      {"caption": "Ñandú ß ٣ 한글", "photos": 1},
      {"caption": "微博配图", "photos": 1}, {"caption": "a?b#c d", "photos": 1}]})");
  analyse(profileAddress());
  // The first two names differ only in their last character. A conversion through the code page
  // could turn both into the same text, so a comparison in UTF-16 is what tells them apart.
  const std::vector<std::u16string> names = {u"旅行😀",          u"旅行😺",
                                             u"Ñandú ß ٣ 한글", u"微博配图",
                                             u"a?b#c d",        u"我赞过的"};
  const auto rows = window().rowsW();
  // A mismatch has to end the test here, since the loop indexes both lists by the same i.
  ASSERT_EQ(rows.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(rows[i][1], names[i]) << i;
  }
  // Read in the program's encoding, a name that the code page holds must still give the same bytes
  // as before.
  EXPECT_EQ(window().rows()[3][1], program("微博配图"));
  EXPECT_EQ(window().lastStatus(), program("状态:已成功获取用户相册数据"));
}

// A long list costs each album the same: the rows reach the window in a few
// batches, not four calls per album (40,004 for these), and every one is
// there in list order.
TEST_F(AlbumAnalysisTest, TenThousandAlbumsReachTheListInAFewCalls) {
  service().setKnobs(
      R"({"albums": [], "extra_albums": {"count": 10000, "photos": 1}})");
  // Drops the calls made during set-up, so that the count below belongs to this analysis alone.
  window().clearCalls();
  analyse(profileAddress());
  ASSERT_EQ(window().lastStatus(), program("状态:已成功获取用户相册数据"));

  int listCalls = 0;
  for (const std::string &call : window().calls()) {
    // Matching by prefix also catches longer call names, such as a batch variant that begins with
    // addRow. The condition adds 1 for a match and 0 otherwise.
    listCalls += call.starts_with("addRow") || call.starts_with("setCell");
  }
  EXPECT_LT(listCalls, 100);
  const Rows rows = window().rows();
  ASSERT_EQ(rows.size(), 10001u);
  // ASSERT stops at the first wrong row; EXPECT could print thousands of failures for a single
  // shift.
  for (std::size_t k = 0; k < 10000; ++k) {
    ASSERT_EQ(rows[k][0], std::to_string(k + 1));
    ASSERT_EQ(rows[k][1], program("相册 ") + std::to_string(k + 1));
    ASSERT_EQ(rows[k][2], "1");
  }
  EXPECT_EQ(rows.back()[1], program("我赞过的"));
  // 10,000 albums at 20 a page are exactly 500 requests. The last page is full, and still no
  // further page may be asked for to find the end.
  EXPECT_EQ(requestsTo("/albums/get_all").size(), 500u);
}

TEST_F(AlbumAnalysisTest, TwoAnalysesLeaveOneSetOfRows) {
  analyse(profileAddress());
  const Rows first = window().rows();
  // The second run has to replace the rows of the first. If it appended, the list would hold eight
  // rows instead of four.
  analyse(profileAddress());
  EXPECT_EQ(window().rows(), first);
  EXPECT_EQ(first.size(), 4u); // three albums and the liked photos
}

TEST_F(AlbumAnalysisTest, ListsAlbumsOverSeveralPagesInReplyOrder) {
  // One named album and 44 extra ones make 45, which with the liked photos give 46 rows. At 20
  // albums a page that takes three requests, the last one bringing five.
  service().setKnobs(R"({"albums": [{"caption": "首个", "photos": 1}],
      "extra_albums": {"count": 44, "photos": 2}, "likes": 7})");
  analyse(profileAddress());
  const Rows rows = window().rows();
  ASSERT_EQ(rows.size(), 46u);
  // The date cell is taken from the row itself, so any date passes; number, name and photo count
  // are what this comparison fixes.
  EXPECT_EQ(rows.front(), (std::vector<std::string>{"1", program("首个"), "1",
                                                    rows.front()[3]}));
  // The named album holds index 0, so extra album k sits at index k and shows the number k + 1:
  // "相册 1" is row 2.
  for (int k = 1; k <= 44; ++k) {
    EXPECT_EQ(rows[k][0], std::to_string(k + 1));
    EXPECT_EQ(rows[k][1], program("相册 ") + std::to_string(k + 1));
  }
  EXPECT_EQ(rows.back(),
            (std::vector<std::string>{"46", program("我赞过的"), "7", "-"}));
  std::vector<std::string> pages;
  for (const auto &request : requestsTo("/albums/get_all")) {
    pages.push_back(request.query.at("page"));
    EXPECT_EQ(request.query.at("count"), "20");
  }
  // The order counts as well as the set: pages are asked for from 1 upwards, each once.
  EXPECT_EQ(pages, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(window().lastStatus(), program("状态:已成功获取用户相册数据"));
}

// One way for an analysis to fail: the knobs that bring it about, the address to analyse and the
// status that the user must then read.
struct FailureCase {
  const char *name;
  const char *knobs;
  const char *profilePath; // empty: the owner's
  const char *status;
};

// Inherits the signed-in fixture, so a sign-in status in these cases comes from the knobs and not
// from missing cookies.
class AnalysisFailureTest : public AlbumAnalysisTest,
                            public ::testing::WithParamInterface<FailureCase> {
};

TEST_P(AnalysisFailureTest, LeavesTheListEmptyAndSaysWhy) {
  const FailureCase &c = GetParam();
  service().setKnobs(c.knobs);
  analyse(*c.profilePath == '\0'
              ? profileAddress()
              : "https://" + service().mainSite() + c.profilePath);
  EXPECT_TRUE(window().rows().empty());
  EXPECT_EQ(window().lastStatus(), program(c.status));
  // A failed run must give the controls back, or the user could not try again.
  EXPECT_FALSE(window().isDisabled(Control::超级列表框1));
  EXPECT_FALSE(window().isDisabled(Control::按钮1));
  // The stored album list has to agree with the empty window. This matters most when the likes
  // request fails: the albums had already arrived by then and must not stay behind.
  EXPECT_EQ(appState().albumListJson.getCount("data.album_list"), 0);
}

// "raw_replies" sets the body sent for a path. The body is itself JSON inside a JSON string, hence
// the escaped quotes. The code 100001 must mean a lost session in the likes reply just as in the
// album reply.
INSTANTIATE_TEST_SUITE_P(
    Replies, AnalysisFailureTest,
    ::testing::Values(FailureCase{"SignInCodeAsAlbumReply",
                                  R"({"raw_replies": {"/albums/get_all":
                        "{\"code\":\"100001\",\"data\":null}"}})",
                                  "", "状态:登录已失效,请重新扫码登录"},
                      FailureCase{"SignInCodeAsLikesReply",
                                  R"({"raw_replies": {"/likes/get_photos":
                        "{\"code\":\"100001\",\"data\":null}"}})",
                                  "", "状态:登录已失效,请重新扫码登录"},
                      FailureCase{"ExpiredSession",
                                  R"({"session_expired": true})", "",
                                  "状态:登录已失效,请重新扫码登录"},
                      FailureCase{"ExpiredAfterTheProfile",
                                  R"({"session_expired": 1})", "",
                                  "状态:登录已失效,请重新扫码登录"},
                      FailureCase{"ProfileWithoutOwner", "{}", "/u/999",
                                  "状态:未找到该用户,请检查微博主页地址"}),
    [](const ::testing::TestParamInfo<FailureCase> &info) {
      // GoogleTest puts this into the test's name, so it must be unique within the suite and free
      // of spaces and punctuation.
      return info.param.name;
    });

// With the session fine, a reply the album host sends whole but that cannot
// be read is no answer from that host, never a session gone.
TEST_F(AlbumAnalysisTest, UnreadableRepliesAreNetworkFaultsOfTheAlbumHost) {
  struct Case {
    const char *path;
    const char *reply; // a JSON string
  };
  // The replies are empty, a sign-in form, JSON cut off midway, JSON that is well formed but has
  // no album list, an error page and another cut. The form is the telling one: it mentions signing
  // in, yet must not be reported as a lost session.
  for (const Case &c : {
           Case{"/albums/get_all", R"("")"},
           Case{"/albums/get_all",
                R"("<html><form action=\"/signin\"></form></html>")"},
           Case{"/albums/get_all",
                R"("{\"result\":true,\"data\":{\"album_list\":[{\"ca")"},
           Case{"/albums/get_all", R"("{\"result\":false}")"},
           Case{"/likes/get_photos", R"("<html><body>502</body></html>")"},
           Case{"/likes/get_photos", R"("{\"data\":{\"total\":")"},
       }) {
    // All cases share the same checks, so the trace tells which path and reply a failure belongs
    // to.
    SCOPED_TRACE(std::string(c.path) + " " + c.reply);
    // The reply brings its own quotes, so it goes in bare: {"raw_replies": {"/albums/get_all":
    // "..."}}.
    service().setKnobs(std::string(R"({"raw_replies": {")") + c.path +
                       "\": " + c.reply + "}}");
    analyse(profileAddress());
    EXPECT_TRUE(window().rows().empty());
    const std::string status = window().lastStatus();
    // Only the start is compared: the host and a space. The text after them describes the fault
    // and differs between cases.
    EXPECT_TRUE(status.starts_with(program("状态:网络错误,") +
                                   service().albumHost() + " "))
        << platform::utf8Text(status);
    EXPECT_FALSE(window().isDisabled(Control::按钮1));
  }
}

// An album list longer than the client reads into memory is a network
// fault of the album host, asked for once; the shorter profile page is
// read as usual.
TEST_F(AlbumAnalysisTest, AnAlbumListAboveTheLimitIsANetworkFault) {
  constexpr std::size_t kLimit = 20'000;
  // The blanks stand between two closing braces, where JSON allows them. The reply is thus valid
  // and complete, and nothing but its length, a little over kLimit, can make it fail.
  const std::string padded =
      R"({\"result\":true,\"data\":{\"album_list\":[]})" +
      std::string(kLimit, ' ') + "}";
  service().setKnobs(R"({"raw_replies": {"/albums/get_all": ")" + padded +
                     "\"}}");
  service().clearRequests();
  // The limit is set on a client, so this test builds its own and calls analyseProfile() directly
  // instead of going through the window.
  ServiceClient client(pacer(), appState().stallLimitMs);
  client.setPageReplyLimitForTesting(kLimit);
  AnalysisObserver observer;
  const AnalysisOutcome outcome = analyseProfile(
      {profileAddress(), appState().sessionCookies, u"base"}, client, observer);
  EXPECT_EQ(outcome.end, AnalysisEnd::networkFault);
  EXPECT_EQ(outcome.faultHost, service().albumHost());
  EXPECT_EQ(outcome.faultTry.error, kErrorReplyTooLarge);
  // The owner is known although the run failed, which shows that the profile page was read under
  // the same limit before the albums were asked for.
  EXPECT_EQ(outcome.ownerUid, "1234567890");
  EXPECT_EQ(requestsTo("/albums/get_all").size(), 1u);
}

TEST_F(AlbumAnalysisTest, NoResponseNamesTheHostAndTheError) {
  // Copied into a string because the pointer from getenv may not outlive the change below. The
  // variable must be set at this point, as a string cannot be built from null.
  const std::string albumHost = std::getenv("FOTOLOOM_ALBUM_HOST");
  testing::setEnvironment("FOTOLOOM_ALBUM_HOST", "127.0.0.1:1");
  analyse(profileAddress());
  // The environment belongs to the whole process, so the host is put back straight after the run;
  // later tests would otherwise ask the dead address.
  testing::setEnvironment("FOTOLOOM_ALBUM_HOST", albumHost.c_str());
  EXPECT_TRUE(window().rows().empty());
  const std::string status = window().lastStatus();
  EXPECT_TRUE(status.starts_with(program("状态:网络错误,127.0.0.1:1 ")))
      << platform::utf8Text(status);
  EXPECT_NE(status.find(program("无法连接")), std::string::npos)
      << platform::utf8Text(status);
  EXPECT_FALSE(window().isDisabled(Control::按钮1));
  // Tried again after virtual pauses, never for real.
  EXPECT_EQ(pacer().sleeps().size(), 5u);
}

TEST_F(AlbumAnalysisTest, ThrottledListWaitsShowsTheCountdownAndLogsIt) {
  // The first request for the album list gets status 418 and a wait of 45 seconds; the next one is
  // answered normally.
  service().setKnobs(R"({"throttle": [{"role": "album",
      "path": "/albums/get_all", "status": 418, "first": 1,
      "retry_after": "45"}]})");
  analyse(profileAddress());
  EXPECT_EQ(window().lastStatus(), program("状态:已成功获取用户相册数据"));
  EXPECT_EQ(window().rows().size(), 4u);
  // The countdown is overwritten by the final status, so it has to be looked for among all the
  // texts shown.
  const auto statuses = window().statusTexts();
  EXPECT_NE(std::find(statuses.begin(), statuses.end(),
                      program("状态:请求受限,等待 45 秒")),
            statuses.end());
  // One refused try and one repeat: the wait must not skip the page or ask for it a third time.
  EXPECT_EQ(requestsTo("/albums/get_all").size(), 2u);

  // One line for the throttled try, without query or cookie.
  const std::string log = testing::readFileBytes(programFolder() / "state" /
                                                 "fotoloom" / "requests.log");
  EXPECT_NE(log.find("/albums/get_all\tHTTP 418\tattempt 1"), std::string::npos)
      << log;
  EXPECT_EQ(log.find('?'), std::string::npos) << log;
  EXPECT_EQ(log.find("SUB"), std::string::npos) << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

struct AddressCase {
  const char *name;
  std::string typed;   // "{main}" and "{image}" stand for the demo's hosts
  std::string fetched; // the role and path that the page request reached;
                       // empty: the address is refused, nothing is sent
};

class ProfileAddressTest : public AlbumAnalysisTest,
                           public ::testing::WithParamInterface<AddressCase> {
protected:
  // Puts the real hosts into a typed address. Parameters are created before any fixture exists, so
  // they can carry tokens only. Each token is replaced once, at its first place: "{main}/u/1"
  // becomes the main host followed by "/u/1".
  std::string expand(std::string text) {
    for (const auto &[token, host] :
         {std::pair<std::string, std::string>{"{main}", service().mainSite()},
          {"{image}", service().imageHost()}}) {
      if (const auto at = text.find(token); at != std::string::npos) {
        text.replace(at, token.size(), host);
      }
    }
    return text;
  }
};

TEST_P(ProfileAddressTest, OnlyTheMainSiteIsAskedWithTheCookies) {
  const AddressCase &c = GetParam();
  analyse(expand(c.typed));
  const auto requests = service().requests();
  // A refused address must be turned down before any request, so that the cookies never leave for
  // a foreign host.
  if (c.fetched.empty()) {
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(window().lastStatus(),
              program("状态:未找到该用户,请检查微博主页地址"));
    EXPECT_FALSE(window().isDisabled(Control::按钮1));
    return;
  }
  ASSERT_FALSE(requests.empty());
  // Only the first request is the page; the later ones go on to albums and likes. The role tells
  // which host was reached, as in "main /u/1234567890".
  EXPECT_EQ(requests.front().role + " " + requests.front().path, c.fetched);
  EXPECT_TRUE(requests.front().hasCookie);
  EXPECT_EQ(window().lastStatus(), program("状态:已成功获取用户相册数据"));
}

// Accepted forms keep their path, with or without "/u/", while a bare number gets "/u/" put before
// it. The image host is refused although it belongs to the service.
INSTANTIATE_TEST_SUITE_P(
    Addresses, ProfileAddressTest,
    ::testing::Values(
        AddressCase{"Https", "https://{main}/u/1234567890",
                    "main /u/1234567890"},
        AddressCase{"NoScheme", "{main}/u/1234567890", "main /u/1234567890"},
        AddressCase{"HttpUpgraded", "http://{main}/1234567890",
                    "main /1234567890"},
        AddressCase{"BareUserId", "1234567890", "main /u/1234567890"},
        AddressCase{"OtherHost", "https://{image}/u/1234567890", ""},
        AddressCase{"ForeignSite", "https://evil.test/foreign", ""},
        AddressCase{"OtherScheme", "ftp://{main}/u/1234567890", ""}),
    [](const ::testing::TestParamInfo<AddressCase> &info) {
      return info.param.name;
    });

// The owner id goes into the album host's queries with the session: a page
// whose id is not digits names no owner, and the album host is never asked.
TEST_F(AlbumAnalysisTest, OwnerIdsOtherThanDigitsNameNoProfile) {
  // Each id would change the query it is pasted into: "#x" would cut it short, and
  // "&page=7&count=9999" would add parameters of its own. The others hold a space, a sign or
  // letters outside ASCII.
  for (const char *oid : {"1234567890#x", "1234567890&page=7&count=9999",
                          "12 34", "-1", "ä¸"}) {
    SCOPED_TRACE(oid);
    service().clearRequests();
    service().setKnobs(std::string(R"({"raw_replies": {"/u/odd":
        "<script>$CONFIG['oid']=')") +
                       oid + R"(';$CONFIG['onick']='x';</script>"}})");
    analyse("https://" + service().mainSite() + "/u/odd");
    EXPECT_EQ(window().lastStatus(),
              program("状态:未找到该用户,请检查微博主页地址"));
    EXPECT_TRUE(window().rows().empty());
    EXPECT_TRUE(requestsTo("/albums/get_all").empty());
    EXPECT_TRUE(requestsTo("/likes/get_photos").empty());
  }
}

TEST_F(AlbumAnalysisTest, RedirectsKeepTheCookiesAtHome) {
  // A hop within the main site keeps the cookies and finds the owner; a hop
  // to another host goes there without them.
  service().setKnobs(R"({"redirects": {
      "/u/old": "https://{main}/u/1234567890",
      "/u/away": "https://{image}/u/1234567890"}})");
  analyse("https://" + service().mainSite() + "/u/old");
  EXPECT_EQ(appState().ownerUid, "1234567890");
  ASSERT_EQ(requestsTo("/u/1234567890").size(), 1u);
  EXPECT_TRUE(requestsTo("/u/1234567890").front().hasCookie);

  // Both redirects end at the same path, so without this the count below would include the first
  // hop.
  service().clearRequests();
  analyse("https://" + service().mainSite() + "/u/away");
  const auto hops = requestsTo("/u/1234567890");
  ASSERT_EQ(hops.size(), 1u);
  EXPECT_EQ(hops.front().role, "image");
  EXPECT_FALSE(hops.front().hasCookie);
}

// A profile page that a redirect took off the main site names no owner,
// whatever it says: the album host is not asked for that owner's albums.
TEST_F(AlbumAnalysisTest, APageOffTheMainSiteNamesNoOwner) {
  // The id in this page is all digits and the album host is one of the service's own, so the
  // page's place off the main site is the only ground for refusing it.
  service().setKnobs(R"({"redirects": {"/u/away": "https://{album}/u/page"},
      "raw_replies": {"/u/page":
        "<script>$CONFIG['oid']='1234567890';$CONFIG['onick']='x';</script>"}})");
  analyse("https://" + service().mainSite() + "/u/away");
  // Proves that the redirect was followed and the page fetched; without that, the missing owner
  // could simply mean a missing page.
  ASSERT_EQ(requestsTo("/u/page").size(), 1u);
  EXPECT_EQ(requestsTo("/u/page").front().role, "album");
  EXPECT_EQ(window().lastStatus(),
            program("状态:未找到该用户,请检查微博主页地址"));
  EXPECT_TRUE(window().rows().empty());
  EXPECT_TRUE(requestsTo("/albums/get_all").empty());
}

// A nickname and the folder it must lead to. The nickname is pasted into JSON, so a backslash is
// escaped for C++ and again for JSON: "a\\\\b" here is a\b to the program.
struct NameCase {
  const char *name;
  const char *nick;   // UTF-8
  const char *folder; // the folder's name on disk, UTF-8
};

class OwnerFolderTest : public AlbumAnalysisTest,
                        public ::testing::WithParamInterface<NameCase> {};

TEST_P(OwnerFolderTest, NicknameNamesOneFolderInsideTheProgramFolder) {
  const NameCase &c = GetParam();
  service().setKnobs(std::string(R"({"owner": {"uid": "77", "nick": ")") +
                     c.nick + R"("}})");
  // The address has to carry the uid given in the knobs, or no owner would be found and no folder
  // named.
  analyse(profileAddress("77"));
  // Compared in UTF-16, so that characters outside the code page count too.
  EXPECT_EQ(appState().ownerFolder, platform::programFolderW() + u"\\" +
                                        platform::wideFromUtf8(c.folder));
  // Named, not made: the download that writes there makes it.
  EXPECT_TRUE(std::filesystem::is_empty(programFolder()));
}

// A forbidden character turns into one "_" and the rest stays, blanks included: "时间: 夏" gives "时间_
// 夏". The name ".." becomes a single "_", since as a folder it would lead out of the program
// folder.
INSTANTIATE_TEST_SUITE_P(
    Names, OwnerFolderTest,
    ::testing::Values(
        NameCase{"Slash", "a/b", "a_b"}, NameCase{"Backslash", "a\\\\b", "a_b"},
        NameCase{"DotDot", "..", "_"},
        NameCase{"Colon", "时间: 夏", "时间_ 夏"},
        // Kept whole: a nickname code page 936 lacks.
        NameCase{"Emoji", "海\U0001F30A", "海\U0001F30A"},
        NameCase{"EmojiAndQuestionMark", "海\U0001F30A?", "海\U0001F30A_"},
        // Shown right to left it would read "exe.jpg".
        NameCase{"RightToLeftOverride", "\u202Egpj.exe", "_gpj.exe"}),
    [](const ::testing::TestParamInfo<NameCase> &info) {
      return info.param.name;
    });

} // namespace
} // namespace fotoloom
