/*
 * Runs WinHttpCrackUrl on literal URLs and compares every field it gives back. One test asks for
 * pointers into the URL, one expects refusals with their error codes, and one uses a caller's
 * buffer and an explicit length. The pointer tests build a fresh record for each URL, since the
 * call overwrites the lengths that select its mode.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/winhttp.h"

namespace {

// The expected parts, filled by position in the tables below: six texts, then the scheme number (1
// for http, 2 for https) and the port.
struct Cracked {
  std::u16string scheme, host, user, password, path, extra;
  INTERNET_SCHEME nScheme = 0;
  INTERNET_PORT port = 0;
};

// A null pointer with a nonzero length asks for a pointer into the URL; -1 serves merely as a
// length that is not zero.
URL_COMPONENTS pointerMode() {
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUserNameLength =
      parts.dwPasswordLength = parts.dwUrlPathLength = parts.dwExtraInfoLength =
          static_cast<DWORD>(-1);
  return parts;
}

// Takes exactly `length` characters, since the text goes on into the next component. Absent and
// empty components both come out empty, so the tables cannot tell them apart.
std::u16string part(LPWSTR pointer, DWORD length) {
  return pointer == nullptr ? u"" : std::u16string(pointer, length);
}

TEST(WinHttpCrackUrl, GivesPointersIntoTheUrl) {
  struct Case {
    std::u16string url;
    Cracked expected;
  };
  const Case cases[] = {
      {u"http://host/path?q=1#f",
       {u"http", u"host", u"", u"", u"/path", u"?q=1#f", 1, 80}},
      {u"HTTPS://Host:8443", {u"HTTPS", u"Host", u"", u"", u"", u"", 2, 8443}},
      {u"https://user:pw@h/x",
       {u"https", u"h", u"user", u"pw", u"/x", u"", 2, 443}},
      {u"http://[::1]:8080/a",
       {u"http", u"[::1]", u"", u"", u"/a", u"", 1, 8080}},
      {u"http://h:/a", {u"http", u"h", u"", u"", u"/a", u"", 1, 80}},
      {u"http://h?only=query",
       {u"http", u"h", u"", u"", u"", u"?only=query", 1, 80}},
      {u"http://\u4e2d\u6587.example/\u76f8",
       {u"http", u"\u4e2d\u6587.example", u"", u"", u"/\u76f8", u"", 1, 80}},
  };
  for (const Case &c : cases) {
    URL_COMPONENTS parts = pointerMode();
    ASSERT_TRUE(WinHttpCrackUrl(c.url.c_str(), 0, 0, &parts));
    const std::u16string &url = c.url;
    // Checks the address itself, which a copy of the host would fail. The search starts behind
    // "://", as the host "h" would otherwise be found in "http".
    EXPECT_EQ(parts.lpszHostName,
              url.c_str() + url.find(c.expected.host, url.find(u"://") + 3));
    EXPECT_EQ(part(parts.lpszScheme, parts.dwSchemeLength), c.expected.scheme);
    EXPECT_EQ(part(parts.lpszHostName, parts.dwHostNameLength),
              c.expected.host);
    EXPECT_EQ(part(parts.lpszUserName, parts.dwUserNameLength),
              c.expected.user);
    EXPECT_EQ(part(parts.lpszPassword, parts.dwPasswordLength),
              c.expected.password);
    EXPECT_EQ(part(parts.lpszUrlPath, parts.dwUrlPathLength), c.expected.path);
    EXPECT_EQ(part(parts.lpszExtraInfo, parts.dwExtraInfoLength),
              c.expected.extra);
    EXPECT_EQ(parts.nScheme, c.expected.nScheme);
    EXPECT_EQ(parts.nPort, c.expected.port);
  }
}

TEST(WinHttpCrackUrl, RefusesWhatIsNotAnHttpUrl) {
  struct Case {
    std::u16string url;
    DWORD error;
  };
  const Case cases[] = {
      {u"ftp://h/", ERROR_WINHTTP_UNRECOGNIZED_SCHEME},
      {u"h/path", ERROR_WINHTTP_UNRECOGNIZED_SCHEME},
      {u"http:/h", ERROR_WINHTTP_INVALID_URL},
      {u"http://", ERROR_WINHTTP_INVALID_URL},
      {u"http://h:99999/", ERROR_WINHTTP_INVALID_URL},
      {u"http://h:12a/", ERROR_WINHTTP_INVALID_URL},
      {u"http://bad host/", ERROR_WINHTTP_INVALID_URL},
      {u"http://[::1/", ERROR_WINHTTP_INVALID_URL},
  };
  for (const Case &c : cases) {
    URL_COMPONENTS parts = pointerMode();
    // Clears what the previous case left, so a call that fails without setting an error is
    // noticed.
    SetLastError(0);
    EXPECT_FALSE(WinHttpCrackUrl(c.url.c_str(), 0, 0, &parts)) << c.error;
    EXPECT_EQ(GetLastError(), c.error);
  }
  // The URL is valid here, so only the record's size can be the cause of the refusal.
  URL_COMPONENTS wrongSize = pointerMode();
  wrongSize.dwStructSize = 60;
  EXPECT_FALSE(WinHttpCrackUrl(u"http://h/", 0, 0, &wrongSize));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(WinHttpCrackUrl, CopiesIntoBuffersAndHonoursTheLength) {
  WCHAR host[5] = {};
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  // Room for four characters and the terminator: "example" needs 8, "exam" just fits.
  parts.dwHostNameLength = 5;
  EXPECT_FALSE(WinHttpCrackUrl(u"http://example/", 0, 0, &parts));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(parts.dwHostNameLength, 8u);

  // The failed call left 8 here. Without this line the next call would take the five-character
  // buffer for one of eight.
  parts.dwHostNameLength = 5;
  ASSERT_TRUE(WinHttpCrackUrl(u"http://exam/", 0, 0, &parts));
  EXPECT_EQ(std::u16string(host), u"exam");
  EXPECT_EQ(parts.dwHostNameLength, 4u);
  EXPECT_EQ(parts.lpszUrlPath, nullptr) << "not asked for";

  URL_COMPONENTS limited = pointerMode();
  ASSERT_TRUE(WinHttpCrackUrl(u"http://h/abcdef", 10, 0, &limited));
  EXPECT_EQ(part(limited.lpszUrlPath, limited.dwUrlPathLength), u"/a");
}

} // namespace
