/*
 * Exercises the cookie jar directly and then through the WinINet calls. The table tests give each
 * row a jar of its own, store one cookie and compare the header for a second URL; the others build
 * up a sequence in one jar, where each expectation depends on the calls before it. Most
 * expectations compare the complete header string, so they check the order of cookies as well as
 * their presence. The WinINet test has no jar of its own and uses a host name that no other test
 * here uses.
 */
#include "platform/cookie_jar.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/wininet_cookies.h"

namespace platform {
namespace {

TEST(CookieJar, MatchesHostPathAndScheme) {
  struct Case {
    const char *setUrl;
    const char *setCookie;
    const char *getUrl;
    const char *header;
  };
  // An empty header stands for both a refused cookie and one that does not match the second URL;
  // this table does not tell them apart. "/x/page" gives the default path "/x", which covers
  // "/x/other" but not "/xy".
  const Case cases[] = {
      {"http://a.example/x/page", "c=1", "http://a.example/x/other", "c=1"},
      {"http://a.example/x/page", "c=1", "http://a.example/xy", ""},
      {"http://a.example/x/page", "c=1", "http://A.EXAMPLE:8080/x", "c=1"},
      {"http://a.example/", "c=1", "http://b.a.example/", ""}, // host only
      {"http://a.example/", "c=1; Domain=.a.example", "http://b.a.example/",
       "c=1"},
      {"http://www.example.com/", "c=1; Domain=example.com",
       "http://example.com/", "c=1"},
      {"http://www.example.com/", "c=1; Domain=com", "http://x.com/", ""},
      {"http://www.example.com/", "c=1; Domain=other.com", "http://other.com/",
       ""},
      {"http://127.0.0.1/", "c=1; Domain=0.0.1", "http://127.0.0.1/", ""},
      {"http://a.example/", "c=1; Path=/p", "http://a.example/p/q", "c=1"},
      {"http://a.example/", "c=1; Path=/p", "http://a.example/", ""},
      {"https://a.example/", "c=1; Secure", "http://a.example/", ""},
      {"https://a.example/", "c=1; Secure", "https://a.example/", "c=1"},
      {"http://a.example/", "c=1; Max-Age=0", "http://a.example/", ""},
      {"http://a.example/", "c=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
       "http://a.example/", ""},
      {"http://a.example/", "c=1; Max-Age=3600", "http://a.example/", "c=1"},
      {"http://a.example/", " c = spaced ", "http://a.example/", "c=spaced"},
      {"http://a.example/", "novalue", "http://a.example/", ""},
      {"http://a.example/", "=1", "http://a.example/", ""},
      {"http://a.example/", "c=1\r\nX: 2", "http://a.example/", ""},
      {"ftp://a.example/", "c=1", "ftp://a.example/", ""},
  };
  for (const Case &c : cases) {
    // A new jar for each row, or cookies named "c" from earlier rows would show up in later
    // headers.
    CookieJar jar;
    jar.setCookie(c.setUrl, c.setCookie);
    EXPECT_EQ(jar.cookieHeader(c.getUrl), c.header)
        << c.setUrl << " | " << c.setCookie << " | " << c.getUrl;
  }
}

TEST(CookieJar, ReplacesDeletesAndOrdersByPath) {
  CookieJar jar;
  const char *url = "http://a.example/dir/page";
  EXPECT_TRUE(jar.setCookie(url, "a=1; Path=/"));
  EXPECT_TRUE(jar.setCookie(url, "b=2")); // default path /dir
  EXPECT_TRUE(jar.setCookie(url, "c=3; Path=/"));
  // b comes first because "/dir" is longer than "/"; a and c have equal paths and follow in the
  // order they were set.
  EXPECT_EQ(jar.cookieHeader(url), "b=2; a=1; c=3");
  EXPECT_TRUE(jar.setCookie(url, "a=9; Path=/"));
  // The new value appears in the old place, since replacing a cookie keeps its creation order.
  EXPECT_EQ(jar.cookieHeader(url), "b=2; a=9; c=3");
  EXPECT_EQ(jar.cookieHeader(url, "c"), "c=3");
  // A negative age deletes the cookie; its value "gone" is never stored.
  EXPECT_TRUE(jar.setCookie(url, "a=gone; Path=/; Max-Age=-1"));
  EXPECT_EQ(jar.cookieHeader(url), "b=2; c=3");
  EXPECT_EQ(jar.size(), 2u);
  // Same name, other path: a cookie of its own.
  EXPECT_TRUE(jar.setCookie(url, "c=4; Path=/dir"));
  // b and the new c share the path "/dir", and b is older; the c on "/" comes last.
  EXPECT_EQ(jar.cookieHeader(url), "b=2; c=4; c=3");
}

// A date beyond what the clock holds (after 2262) or any far one is a
// long-lived cookie: it neither overflows nor ends the cookie it replaces.
TEST(CookieJar, FarExpiriesAreLongLivedCookies) {
  // The last three are Max-Age values: the largest 64-bit number, one that does not fit in 64
  // bits, and one that fits but is far above the cap.
  for (const char *attribute :
       {"Expires=Fri, 31 Dec 9999 23:59:59 GMT",
        "Expires=Sat, 01 Jan 2263 00:00:00 GMT",
        "Expires=Mon, 01 Jan 2200 00:00:00 GMT", "Max-Age=9223372036854775807",
        "Max-Age=99999999999999999999999", "Max-Age=315360000000"}) {
    SCOPED_TRACE(attribute);
    CookieJar jar;
    const char *url = "https://a.example/";
    // An old cookie is stored first so that a far date mistaken for a past one would show up as a
    // deletion.
    ASSERT_TRUE(jar.setCookie(url, "SUB=old"));
    EXPECT_TRUE(jar.setCookie(url, std::string("SUB=new; ") + attribute));
    EXPECT_EQ(jar.cookieHeader(url), "SUB=new");
    EXPECT_EQ(jar.size(), 1u);
  }
  CookieJar jar;
  ASSERT_TRUE(jar.setCookie("https://a.example/", "SUB=old"));
  // This number is too small for 64 bits, and its minus sign makes it a deletion, not a long
  // lifetime.
  EXPECT_TRUE(jar.setCookie("https://a.example/",
                            "SUB=x; Max-Age=-99999999999999999999"));
  EXPECT_EQ(jar.cookieHeader("https://a.example/"), "");
}

// No cookie crosses to another owner's site: a Domain that is a public
// suffix is refused (only a host that is one keeps a cookie of its own),
// and one from a private suffix as well.
TEST(CookieJar, PublicSuffixesTakeNoDomainCookies) {
  struct Case {
    const char *setUrl;
    const char *setCookie;
    bool stored;
    const char *getUrl;
    const char *header;
  };
  // The stored flag tells a refusal from a cookie that was kept but does not match. Both "com.cn"
  // host rows are stored, and only the second URL differs: the host itself gets the cookie and
  // "x.com.cn" does not.
  const Case cases[] = {
      {"https://login.sina.com.cn/sso", "SUB=1; Domain=.com.cn", false,
       "https://evil.com.cn/", ""},
      {"https://login.sina.com.cn/sso", "SUB=1; Domain=com.cn", false,
       "https://login.sina.com.cn/", ""},
      {"https://a.b.co.uk/", "c=1; Domain=co.uk", false, "https://x.co.uk/",
       ""},
      {"https://me.github.io/", "c=1; Domain=github.io", false,
       "https://you.github.io/", ""},
      {"https://a.example/", "c=1; Domain=example", false, "https://b.example/",
       ""},
      // Parents that are no suffix take the cookie as before.
      {"https://login.sina.com.cn/sso", "SUB=1; Domain=.sina.com.cn", true,
       "https://weibo.sina.com.cn/", "SUB=1"},
      {"https://me.github.io/", "c=1; Domain=me.github.io", true,
       "https://x.me.github.io/", "c=1"},
      // A host that is a suffix itself keeps the cookie, for itself alone.
      {"https://com.cn/", "c=1; Domain=com.cn", true, "https://com.cn/", "c=1"},
      {"https://com.cn/", "c=1; Domain=com.cn", true, "https://x.com.cn/", ""},
      {"http://localhost:4443/", "c=1; Domain=localhost", true,
       "http://localhost/", "c=1"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.setUrl) + " | " + c.setCookie);
    CookieJar jar;
    EXPECT_EQ(jar.setCookie(c.setUrl, c.setCookie), c.stored);
    EXPECT_EQ(jar.cookieHeader(c.getUrl), c.header) << c.getUrl;
  }
}

// Plain http can neither set a Secure cookie nor replace or end one.
TEST(CookieJar, HttpCannotTouchSecureCookies) {
  CookieJar jar;
  EXPECT_FALSE(jar.setCookie("http://a.example/", "s=1; Secure"));
  EXPECT_EQ(jar.size(), 0u);
  // Path=/ puts every path used below under the protection of this cookie.
  ASSERT_TRUE(jar.setCookie("https://a.example/", "s=1; Secure; Path=/"));
  // These try a default path, an explicit one, a deeper one, deletion by either attribute, and a
  // Domain cookie. Each is sent from the host itself and from a subdomain, and all must be
  // refused.
  for (const char *overwrite : {"s=2", "s=2; Path=/", "s=2; Path=/deeper",
                                "s=2; Max-Age=0", "s=2; Domain=a.example",
                                "s=deleted; Expires=Thu, 01 Jan 1970 "
                                "00:00:00 GMT"}) {
    EXPECT_FALSE(jar.setCookie("http://a.example/", overwrite)) << overwrite;
    EXPECT_FALSE(jar.setCookie("http://sub.a.example/", overwrite))
        << overwrite;
  }
  // A stored "/deeper" cookie would come first in this header, so the result also shows that none
  // was added.
  EXPECT_EQ(jar.cookieHeader("https://a.example/deeper"), "s=1");
  // Other names, and https itself, go on as ever.
  EXPECT_TRUE(jar.setCookie("http://a.example/", "t=1"));
  EXPECT_TRUE(jar.setCookie("https://a.example/", "s=3; Secure; Path=/"));
  // s was replaced and keeps its age, so it still precedes t, which was created later with the
  // same path.
  EXPECT_EQ(jar.cookieHeader("https://a.example/"), "s=3; t=1");
}

TEST(CookieJar, ManyThreadsAtOnce) {
  CookieJar jar;
  // 8 times 200 is 1600 cookies, below the jar's limit of 3000, so none is evicted and the final
  // count is exact.
  constexpr int kThreads = 8, kCookies = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&jar, t] {
      // Each thread has its own host, so equal cookie names in different threads do not replace
      // each other.
      const std::string url = "http://h" + std::to_string(t) + ".example/";
      for (int i = 0; i < kCookies; ++i) {
        jar.setCookie(url, "c" + std::to_string(i) + "=" + std::to_string(t));
        // Reading between the writes makes lookups, which also drop expired cookies, overlap with
        // other threads' changes.
        jar.cookieHeader(url);
      }
    });
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(jar.size(), static_cast<std::size_t>(kThreads * kCookies));
  // The value is the thread's number, so host h3 must return 3.
  EXPECT_EQ(jar.cookieHeader("http://h3.example/", "c7"), "c7=3");
}

TEST(WinInetCookies, SetAndGetWithTheSizeProtocol) {
  const char *url = "http://wininet.example/a/b";
  // Starts at a value other than 0 to show that the failed call writes the size.
  DWORD size = 99;
  EXPECT_FALSE(InternetGetCookieA(url, nullptr, nullptr, &size));
  EXPECT_EQ(GetLastError(), ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(size, 0u);

  EXPECT_TRUE(InternetSetCookieA(url, "n", "v"));
  // Without a name, the data argument holds the whole cookie, attributes included.
  EXPECT_TRUE(InternetSetCookieA(url, nullptr, "m=w; path=/"));
  EXPECT_TRUE(InternetSetCookieA(url, "e", ""));
  EXPECT_FALSE(InternetSetCookieA("not a url", "n", "v"));

  size = 0;
  ASSERT_TRUE(InternetGetCookieA(url, nullptr, nullptr, &size));
  // n and e take the default path "/a" and come before m, whose path is "/". An empty value still
  // leaves "e=" in the header.
  const std::string expected = "n=v; e=; m=w";
  // The text is 12 characters long, and a size query adds the terminator: 13.
  EXPECT_EQ(size, expected.size() + 1);
  std::vector<char> small(3);
  // Three bytes are too few, so the call fails and reports the same 13 as the size query.
  DWORD smallSize = 3;
  EXPECT_FALSE(InternetGetCookieA(url, nullptr, small.data(), &smallSize));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(smallSize, size);
  std::vector<char> buffer(size);
  ASSERT_TRUE(InternetGetCookieA(url, nullptr, buffer.data(), &size));
  EXPECT_EQ(std::string(buffer.data()), expected);
  // After a successful copy the size is 12, without the terminator, unlike the 13 that the query
  // gave.
  EXPECT_EQ(size, expected.size());

  char one[16];
  DWORD oneSize = sizeof one;
  // A cookie name limits the result to that cookie, here without n and e.
  ASSERT_TRUE(InternetGetCookieA(url, "m", one, &oneSize));
  EXPECT_EQ(std::string(one), "m=w");
  // The store is keyed by URL.
  size = 0;
  EXPECT_FALSE(
      InternetGetCookieA("http://other.example/a/b", nullptr, nullptr, &size));
}

} // namespace
} // namespace platform
