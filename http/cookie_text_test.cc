// The cookie text and Set-Cookie parsing, through HttpRequest where the
// operation is one of its own.
#include "http/cookie_text.h"

#include <gtest/gtest.h>

#include "http/http_request.h"

namespace fotoloom {
namespace {

// Every case runs on a fresh HttpRequest, so no cookie text carries over from one row to the next.
// Unchanged rows matter as much as changed ones: they must return false and leave the text byte
// for byte as it was.
TEST(CookieText, OperationsOnTheObjectsText) {
  enum class Op { merge, remove, setText };
  struct Case {
    const char *start; // given to cookieText first
    Op op;
    const char *argument;
    bool changed;
    const char *after; // the whole cookie text afterwards
  };
  // A piece without "=" is dropped when merging, while "c=" counts as a pair with an empty value.
  // Removal looks at names alone, so "b=anything" removes "b=2", and "ab" leaves "a=1" in place.
  const Case cases[] = {
      {"", Op::merge, "a=1; b=2", true, "; a=1; b=2; "},
      {"a=1; b=2", Op::merge, "a=3", true, "; a=3; b=2; "},
      {"a=1", Op::merge, "a=1", false, "; a=1; "},
      {"a=1", Op::merge, "junk; c=", true, "; a=1; c=; "},
      {"a=1", Op::merge, "", false, "; a=1; "},
      {"a=1; b=2; c=3", Op::remove, "a; b=anything", true, "; c=3; "},
      {"a=1", Op::remove, "ab; x", false, "; a=1; "},
      {"a=1; b=2", Op::remove, "", false, "; a=1; b=2; "},
      {"", Op::setText, "x=1", true, "; x=1; "},
      {"", Op::setText, "x=1;", true, "; x=1; "},
      {"", Op::setText, "; x=1; ", true, "; x=1; "},
      {"", Op::setText, "", true, "; "},
  };
  for (const Case &c : cases) {
    HttpRequest request;
    request.cookieText(c.start);
    // Keeps its value in the setText cases, whose call returns text and no flag; those rows
    // therefore list true.
    bool changed = true;
    switch (c.op) {
    case Op::merge:
      changed = request.mergeCookies(c.argument);
      break;
    case Op::remove:
      changed = request.removeCookies(c.argument);
      break;
    case Op::setText:
      // The setter hands back its argument as given, not the framed form checked below.
      EXPECT_EQ(request.cookieText(c.argument), c.argument);
      break;
    }
    EXPECT_EQ(changed, c.changed) << c.start << " / " << c.argument;
    EXPECT_EQ(request.fields().cookies, c.after)
        << c.start << " / " << c.argument;
    // The length is a field of its own, which must follow the text after each operation.
    EXPECT_EQ(request.fields().cookiesLength,
              static_cast<int>(request.fields().cookies.size()));
  }
}

// Starts from the "; " that the constructor sets. The framed text is 2 + 3 + 2 + 3 + 2 = 12 bytes,
// and the getter leaves off the 4 framing ones.
TEST(CookieText, MergingIntoTheEmptyTextGivesTwelveBytes) {
  HttpRequest request;
  EXPECT_TRUE(request.mergeCookies("a=1; b=2"));
  EXPECT_EQ(request.fields().cookiesLength, 12);
  EXPECT_EQ(request.cookieText(), "a=1; b=2");
}

// "ab=1" comes first on purpose: a search for "a" must pass over it, and one for "b" must not hit
// its second letter.
TEST(CookieText, ValuesMatchWholeNamesOnly) {
  HttpRequest request;
  request.cookieText("ab=1; a=2");
  EXPECT_EQ(request.cookieValue("a"), "2");
  EXPECT_EQ(request.cookieValue("a", true), "a=2");
  EXPECT_EQ(request.cookieValue("ab"), "1");
  EXPECT_EQ(request.cookieValue("b"), "");
  EXPECT_EQ(request.cookieValue(""), "");
}

TEST(SetCookiePairs, TakesThePairsAndDropsAttributes) {
  const std::string raw =
      "HTTP/1.1 200 OK\r\n"
      "Set-Cookie: a=x; Path=/\r\n"
      "set-cookie:   b=deleted; expires=Thu, 01 Jan 1970 00:00:00 GMT\r\n"
      "Set-Cookie: novalue\r\n"
      "Set-Cookie: c=1 \r\n"
      "Content-Length: 0\r\n\r\n";
  // The header name matches in any case, and the blank after "c=1" stays because only leading
  // blanks are removed.
  EXPECT_EQ(setCookiePairs(raw),
            (std::vector<std::string>{"a=x", "b=deleted", "novalue", "c=1 "}));
  EXPECT_EQ(setCookieValue(raw, "a"), "x");
  EXPECT_EQ(setCookieValue(raw, "c"), "1 ");
  EXPECT_EQ(setCookieValue(raw, "z"), "");
  // Without a line end nothing more is read.
  EXPECT_TRUE(setCookiePairs("Set-Cookie: a=1").empty());
  EXPECT_EQ(setCookieValue("Set-Cookie: a=1", "a"), "");
}

// Three spellings count, each with its "=" and nothing after it.
TEST(SetCookiePairs, DeletionMarkers) {
  for (const char *pair : {"b=deleted", "b=DELETED", "b=Deleted"})
    EXPECT_TRUE(isCookieDeletion(pair)) << pair;
  for (const char *pair : {"b=deLeted", "deleted", "b=deleted "})
    EXPECT_FALSE(isCookieDeletion(pair)) << pair;
}

TEST(MergeSetCookiePairs, KeepOnClearBothWays) {
  struct Case {
    const char *cookies;
    std::vector<std::string> pairs;
    bool keepOnClear;
    const char *after;
  };
  // With "b=deleted" and keepOnClear false, "b" goes and "a=x" lands behind "c=2". An empty value
  // spares a known cookie under keepOnClear, yet an unknown "b=" is still appended.
  const Case cases[] = {
      {"; b=1; c=2; ", {"a=x", "b=deleted"}, false, "; c=2; a=x; "},
      {"; b=1; c=2; ", {"a=x", "b=deleted"}, true, "; b=1; c=2; a=x; "},
      {"; c=2; ", {"b=deleted"}, false, "; c=2; "},
      {"; a=1; ", {"a="}, true, "; a=1; "},
      {"; a=1; ", {"a="}, false, "; a=; "},
      {"; a=1; ", {"b="}, true, "; a=1; b=; "},
      {"; a=1; ", {"a=2", "noname"}, false, "; a=2; "},
  };
  for (const Case &c : cases) {
    std::string cookies = c.cookies;
    mergeSetCookiePairs(cookies, c.pairs, c.keepOnClear);
    EXPECT_EQ(cookies, c.after) << c.cookies << " keep=" << c.keepOnClear;
  }
}

} // namespace
} // namespace fotoloom
