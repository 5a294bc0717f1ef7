#include "service/service_hosts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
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
  EXPECT_EQ(profileAddress(broken), std::nullopt);
  EXPECT_EQ(profileAddress("127.0.0.1:4433\x81%.main.test:4433/u/1"),
            std::nullopt);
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
  std::optional<std::string> address; // none: refused
};

class ProfileAddressTest : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(ProfileAddressTest, NamesTheMainSiteOrNothing) {
  const ProfileCase &c = GetParam();
  ScopedEnvironment main("FOTOLOOM_MAIN_SITE", c.mainSite);
  const std::optional<std::string> address = profileAddress(c.typed);
  EXPECT_EQ(address, c.address);
  if (address) {
    EXPECT_TRUE(mayCarryCookies(*address)) << *address;
  }
}

const auto kRefused = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    RealSite, ProfileAddressTest,
    ::testing::Values(
        ProfileCase{nullptr, "weibo.com/u/1", "https://weibo.com/u/1"},
        ProfileCase{nullptr, "http://weibo.com/u/1", "https://weibo.com/u/1"},
        ProfileCase{nullptr, "http://weibo.com:80/u/1",
                    "https://weibo.com/u/1"},
        ProfileCase{nullptr, "https://weibo.com/u/1", "https://weibo.com/u/1"},
        ProfileCase{nullptr, "HTTPS://Weibo.COM/u/1", "HTTPS://Weibo.COM/u/1"},
        ProfileCase{nullptr, "http://www.weibo.com/u/1?a=b",
                    "https://www.weibo.com/u/1?a=b"},
        ProfileCase{nullptr, "  weibo.com/u/1 \r\n", "https://weibo.com/u/1"},
        // A bare user id and a custom name stand for pages on the main site.
        ProfileCase{nullptr, "1234567890", "https://weibo.com/u/1234567890"},
        ProfileCase{nullptr, " 1234567890\n", "https://weibo.com/u/1234567890"},
        ProfileCase{nullptr, "sample_User-1",
                    "https://weibo.com/sample_User-1"},
        // Any other host, port, scheme or form names no profile.
        ProfileCase{nullptr, "https://evil.test/foreign", kRefused},
        ProfileCase{nullptr, "http://evil.test/u/1", kRefused},
        ProfileCase{nullptr, "evil.test", kRefused},
        ProfileCase{nullptr, "1.2.3.4/u/1", kRefused},
        ProfileCase{nullptr, "https://weibo.com.evil.test/", kRefused},
        ProfileCase{nullptr, "https://evilweibo.com/", kRefused},
        ProfileCase{nullptr, "https://weibo.com@evil.test/", kRefused},
        ProfileCase{nullptr, "https://weibo.com:8443/u/1", kRefused},
        ProfileCase{nullptr, "ftp://weibo.com/u/1", kRefused},
        ProfileCase{nullptr, "file:///etc/passwd", kRefused},
        ProfileCase{nullptr, "evil.test/?next=https://weibo.com/", kRefused},
        ProfileCase{nullptr, "123 456", kRefused},
        ProfileCase{nullptr, "name?x=1", kRefused},
        ProfileCase{nullptr, "用户", kRefused},
        ProfileCase{nullptr, "", kRefused},
        ProfileCase{nullptr, " \t", kRefused}));

INSTANTIATE_TEST_SUITE_P(
    LocalSite, ProfileAddressTest,
    ::testing::Values(
        ProfileCase{"127.0.0.1:4443", "127.0.0.1:4443/u/1",
                    "https://127.0.0.1:4443/u/1"},
        ProfileCase{"127.0.0.1:4443", "http://127.0.0.1:4443/u/1",
                    "https://127.0.0.1:4443/u/1"},
        ProfileCase{"127.0.0.1:4443", "1234567890",
                    "https://127.0.0.1:4443/u/1234567890"},
        ProfileCase{"localhost:4443", "someone",
                    "https://localhost:4443/someone"},
        ProfileCase{"localhost:4443", "localhost:4443/u/1",
                    "https://localhost:4443/u/1"},
        ProfileCase{"127.0.0.1:4443", "https://127.0.0.1:4444/u/1", kRefused},
        ProfileCase{"127.0.0.1:4443", "https://127.0.0.1/u/1", kRefused},
        ProfileCase{"127.0.0.1:4443", "https://x.127.0.0.1:4443/", kRefused},
        ProfileCase{"localhost:4443", "https://127.0.0.1:4443/u/1", kRefused}));

TEST(ServiceHosts, UserIdsAreDigitsOnly) {
  for (const char *id : {"1", "1234567890", "00"}) {
    EXPECT_TRUE(isUserId(id)) << id;
  }
  for (const char *id : {"", "12#34", "12&page=7", " 1", "1a", "-1", "1.0"}) {
    EXPECT_FALSE(isUserId(id)) << id;
  }
}

} // namespace
} // namespace fotoloom
