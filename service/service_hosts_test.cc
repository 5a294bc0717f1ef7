#include "service/service_hosts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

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
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_.empty()) {
      unsetenv(name_);
    } else {
      setenv(name_, old_.c_str(), 1);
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

class ProfileRequestTest : public testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileRequestTest, UpgradesToHttpsAndKeepsCookiesAtHome) {
  const ProfileCase &c = GetParam();
  ScopedEnvironment main("FOTOLOOM_MAIN_SITE", c.mainSite);
  const ProfileRequest request = profileRequest(c.typed);
  EXPECT_EQ(request.address, c.address);
  EXPECT_EQ(request.withCookies, c.withCookies);
}

INSTANTIATE_TEST_SUITE_P(
    RealSite, ProfileRequestTest,
    testing::Values(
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
    testing::Values(ProfileCase{"127.0.0.1:4443", "127.0.0.1:4443/u/1",
                                "https://127.0.0.1:4443/u/1", true},
                    ProfileCase{"127.0.0.1:4443", "http://127.0.0.1:4443/u/1",
                                "https://127.0.0.1:4443/u/1", true},
                    ProfileCase{"127.0.0.1:4443", "https://127.0.0.1:4444/u/1",
                                "https://127.0.0.1:4444/u/1", false},
                    ProfileCase{"127.0.0.1:4443", "https://127.0.0.1/u/1",
                                "https://127.0.0.1/u/1", false},
                    ProfileCase{"127.0.0.1:4443", "https://x.127.0.0.1:4443/",
                                "https://x.127.0.0.1:4443/", false}));

} // namespace
} // namespace fotoloom
