#include "service/service_hosts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "http/http_request.h"
#include "testing/environment.h"

namespace fotoloom {
namespace {

// Sets an environment variable for one scope and restores it afterwards.
class ScopedEnvironment {
public:
  ScopedEnvironment(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name)) {
      old_ = old;
    }
    if (value != nullptr) {
      testing::setEnvironment(name, value);
    } else {
      testing::unsetEnvironment(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_.empty()) {
      testing::unsetEnvironment(name_);
    } else {
      testing::setEnvironment(name_, old_.c_str());
    }
  }

private:
  const char *name_;
  std::string old_;
};

TEST(ServiceHosts, DefaultToTheRealServiceAndTakeOnlyHostAndPort) {
  struct {
    const char *value;
    std::string login, main, album, domain;
  } cases[] = {
      {nullptr, "login.sina.com.cn", "weibo.com", "photo.weibo.com",
       "weibo.com"},
      {"127.0.0.1:4443", "127.0.0.1:4443", "127.0.0.1:4443", "127.0.0.1:4443",
       "127.0.0.1"},
      {"demo.test", "demo.test", "demo.test", "demo.test", "demo.test"},
      {"evil.test/steal?x=", "login.sina.com.cn", "weibo.com",
       "photo.weibo.com", "weibo.com"},
      {"user@evil.test", "login.sina.com.cn", "weibo.com", "photo.weibo.com",
       "weibo.com"},
      {"host:", "login.sina.com.cn", "weibo.com", "photo.weibo.com",
       "weibo.com"},
      {"", "login.sina.com.cn", "weibo.com", "photo.weibo.com", "weibo.com"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ScopedEnvironment login("FOTOLOOM_LOGIN_HOST", c.value);
    ScopedEnvironment main("FOTOLOOM_MAIN_SITE", c.value);
    ScopedEnvironment album("FOTOLOOM_ALBUM_HOST", c.value);
    EXPECT_EQ(loginHost(), c.login);
    EXPECT_EQ(mainSite(), c.main);
    EXPECT_EQ(albumHost(), c.album);
    EXPECT_EQ(mainSiteDomain(), c.domain);
  }
}

TEST(ServiceHosts, CookiesGoOnlyToOwnHostsOverHttps) {
  ScopedEnvironment main("FOTOLOOM_MAIN_SITE", nullptr);
  ScopedEnvironment album("FOTOLOOM_ALBUM_HOST", nullptr);
  const struct {
    const char *address;
    bool allowed;
  } cases[] = {
      {"https://weibo.com/", true},
      {"https://www.weibo.com/u/1", true},
      {"https://photo.weibo.com/photos/get_all?uid=1", true},
      {"http://photo.weibo.com/photos/get_all?uid=1", false},
      {"http://weibo.com/", false},
      {"https://login.sina.com.cn/sso/login.php", false},
      {"https://wx1.sinaimg.cn/large/a.jpg", false},
      {"https://weibo.com.evil.test/", false},
      {"https://weibo.com:444/", false},
      {"weibo.com/", false},
      {"", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(mayCarryCookies(c.address), c.allowed) << c.address;
  }
}

TEST(ServiceHosts, CookiesAreJudgedOnWhereTheRequestGoes) {
  ScopedEnvironment main("FOTOLOOM_MAIN_SITE", "main.test:4433");
  ScopedEnvironment album("FOTOLOOM_ALBUM_HOST", "album.test:4434");
  // A broken lead byte: its conversion to UTF-16 ("?") ends the host early.
  const std::string broken = "https://127.0.0.1:4433\x81%.main.test:4433/u/1";
  HttpRequest request;
  ASSERT_TRUE(request.open("GET", broken));
  EXPECT_EQ(request.fields().host, "127.0.0.1");
  EXPECT_EQ(request.fields().port, 4433);
  const struct {
    std::string address;
    bool allowed;
  } cases[] = {
      {broken, false},
      {"https://evil.test\x81%.main.test:4433/", false},
      {"https://evil.test\x81\\.main.test:4433/", false}, // a pair
      {"https://x.main.test:4433/u/1", true},
      {"HTTPS://X.Main.Test:4433/", true},
      {"https://x.main.test:4433\x81/u/1", true}, // still x.main.test:4433
      {"https://album.test:4434/photos/get_all", true},
      {"https://album.test:4433/", false},
      {"https://main.test:4433@evil.test/", false},
      {"https://user@main.test:4433/", false},
      {"https://ex\xD6\xD0.main.test:4433/", false}, // not letters
      {"https://[::1]:4433/", false},
      {"https://.main.test:4433/", false},
      {"https://a..main.test:4433/", false},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(mayCarryCookies(c.address), c.allowed) << c.address;
  }
  EXPECT_FALSE(profileRequest(broken).withCookies);
}

TEST(ServiceHosts, WithHttpsReplacesOnlyAnHttpScheme) {
  EXPECT_EQ(withHttps("http://a.test/x?y=http://b"),
            "https://a.test/x?y=http://b");
  EXPECT_EQ(withHttps("HTTP://a.test/"), "https://a.test/");
  EXPECT_EQ(withHttps("https://a.test/"), "https://a.test/");
  EXPECT_EQ(withHttps("ftp://a.test/"), "ftp://a.test/");
  EXPECT_EQ(withHttps("http:"), "http:");
  EXPECT_EQ(withHttps(""), "");
}

struct ProfileCase {
  const char *mainSite;
  const char *typed;
  std::string address;
  bool withCookies;
};

class ProfileRequestTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileRequestTest, UpgradesToHttpsAndKeepsCookiesAtHome) {
  const ProfileCase &c = GetParam();
  ScopedEnvironment main("FOTOLOOM_MAIN_SITE", c.mainSite);
  const ProfileRequest request = profileRequest(c.typed);
  EXPECT_EQ(request.address, c.address);
  EXPECT_EQ(request.withCookies, c.withCookies);
}

INSTANTIATE_TEST_SUITE_P(
    RealSite, ProfileRequestTest,
    ::testing::Values(
        ProfileCase{nullptr, "weibo.com/u/1", "https://weibo.com/u/1", true},
        ProfileCase{nullptr, "http://weibo.com/u/1", "https://weibo.com/u/1",
                    true},
        ProfileCase{nullptr, "http://weibo.com:80/u/1", "https://weibo.com/u/1",
                    true},
        ProfileCase{nullptr, "https://weibo.com/u/1", "https://weibo.com/u/1",
                    true},
        ProfileCase{nullptr, "HTTPS://Weibo.COM/u/1", "HTTPS://Weibo.COM/u/1",
                    true},
        ProfileCase{nullptr, "http://www.weibo.com/u/1?a=b",
                    "https://www.weibo.com/u/1?a=b", true},
        ProfileCase{nullptr, "  weibo.com/u/1 \r\n", "https://weibo.com/u/1",
                    true},
        ProfileCase{nullptr, "https://evil.test/u/1", "https://evil.test/u/1",
                    false},
        ProfileCase{nullptr, "http://evil.test/u/1", "http://evil.test/u/1",
                    false},
        ProfileCase{nullptr, "https://weibo.com.evil.test/",
                    "https://weibo.com.evil.test/", false},
        ProfileCase{nullptr, "https://evilweibo.com/", "https://evilweibo.com/",
                    false},
        ProfileCase{nullptr, "https://weibo.com@evil.test/",
                    "https://weibo.com@evil.test/", false},
        ProfileCase{nullptr, "https://weibo.com:8443/u/1",
                    "https://weibo.com:8443/u/1", false},
        ProfileCase{nullptr, "ftp://weibo.com/u/1", "ftp://weibo.com/u/1",
                    false},
        ProfileCase{nullptr, "evil.test/?next=https://weibo.com/",
                    "https://evil.test/?next=https://weibo.com/", false},
        ProfileCase{nullptr, "", "https://", false}));

INSTANTIATE_TEST_SUITE_P(
    LocalSite, ProfileRequestTest,
    ::testing::Values(ProfileCase{"127.0.0.1:4443", "127.0.0.1:4443/u/1",
                                  "https://127.0.0.1:4443/u/1", true},
                      ProfileCase{"127.0.0.1:4443", "http://127.0.0.1:4443/u/1",
                                  "https://127.0.0.1:4443/u/1", true},
                      ProfileCase{"127.0.0.1:4443",
                                  "https://127.0.0.1:4444/u/1",
                                  "https://127.0.0.1:4444/u/1", false},
                      ProfileCase{"127.0.0.1:4443", "https://127.0.0.1/u/1",
                                  "https://127.0.0.1/u/1", false},
                      ProfileCase{"127.0.0.1:4443", "https://x.127.0.0.1:4443/",
                                  "https://x.127.0.0.1:4443/", false}));

} // namespace
} // namespace fotoloom
