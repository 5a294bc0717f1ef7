// HttpRequest against real servers on 127.0.0.1.
#include "http/http_request.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/codepage.h"
#include "testing/test_server.h"

namespace fotoloom {
namespace {

using testing::queryEscape;
using testing::ReceivedRequest;
using testing::TestServer;
using testing::unusedLoopbackPort;

// "h=" parameters for the test server: response header lines.
std::string withHeader(std::string_view line) {
  // Escaping keeps the whole header line inside one query parameter; the ";", "=" and blanks of a
  // Set-Cookie line would otherwise mix with the query's own syntax.
  return "h=" + queryEscape(line);
}

// A dropped connection is 12030 on Windows and 12152 under Wine; the
// tests read both as 12030.
DWORD lostConnectionAsOne(DWORD error) {
  // Only this one code is mapped. A timeout or a refused connection passes through unchanged, so
  // the tests can still tell those apart from a dropped connection.
  return error == ERROR_WINHTTP_INVALID_SERVER_RESPONSE
             ? ERROR_WINHTTP_CONNECTION_ERROR
             : error;
}

// Built from an iterator range, so zero bytes stay in the string; going through a C string would
// cut a body such as {0, 1, 2, ...} down to nothing.
std::string text(const std::vector<std::uint8_t> &bytes) {
  return {bytes.begin(), bytes.end()};
}

TEST(HttpRequestObject, StartsWithItsDefaults) {
  HttpRequest request;
  // A reference to the object's own state, so each later expectation on f sees what the setters
  // have just done.
  const HttpRequestFields &f = request.fields();
  // The empty cookie text is the bare framing "; ", hence a length of 2 and not 0.
  EXPECT_EQ(f.cookies, "; ");
  EXPECT_EQ(f.cookiesLength, 2);
  EXPECT_EQ(f.cookieMode, 0);
  EXPECT_TRUE(f.autoDefaultHeaders);
  EXPECT_NE(f.session, nullptr);
  EXPECT_NE(f.bodyBuffer, nullptr);
  EXPECT_EQ(f.connection, nullptr);
  EXPECT_EQ(f.request, nullptr);
  EXPECT_EQ(request.statusCode(), 0);
  EXPECT_TRUE(request.responseBytes().empty());

  request.setCookieMode();
  EXPECT_EQ(f.cookieMode, 1);
  // Mode 2 is set first, so a final 0 shows that a wrong value selects mode 0 and does not just
  // leave the previous mode in place.
  for (int wrong : {3, -1}) {
    request.setCookieMode(2);
    request.setCookieMode(wrong);
    EXPECT_EQ(f.cookieMode, 0) << wrong;
  }
  // Only the lowest bit counts: 2 has it clear and so forbids redirects just as 0 does, while the
  // default 1 allows them.
  request.setFollowRedirects(2);
  EXPECT_TRUE(f.redirectsDisabled);
  request.setFollowRedirects();
  EXPECT_FALSE(f.redirectsDisabled);
  // Switched off first, so that the true expected below can only come from the default argument of
  // the second call.
  request.setAutoDefaultHeaders(false);
  request.setAutoDefaultHeaders();
  EXPECT_TRUE(f.autoDefaultHeaders);
}

TEST(HttpRequestObject, CloseAndReset) {
  TestServer server;
  HttpRequest request;
  request.cookieText("a=1");
  request.setCookieMode(1);
  request.close();
  EXPECT_EQ(request.fields().session, nullptr);
  // After close there is no session, and open, setTimeouts and setProxy report that by false; none
  // of them opens a session by itself. Only openSession or reset makes the object usable again.
  EXPECT_FALSE(request.open("GET", server.url("/")));
  EXPECT_FALSE(request.setTimeouts());
  EXPECT_FALSE(request.setProxy(""));
  request.close();                                // nothing left to close
  EXPECT_EQ(request.fields().cookies, "; a=1; "); // close keeps the cookies

  // Unlike close, reset also runs applyDefaults, so the cookie text and the cookie mode set above
  // are gone.
  request.reset();
  EXPECT_EQ(request.fields().cookies, "; ");
  EXPECT_EQ(request.fields().cookieMode, 0);
  ASSERT_TRUE(request.open("GET", server.url("/?body=back")));
  ASSERT_TRUE(request.send());
  EXPECT_EQ(request.responseText(), "back");

  // The agent belongs to the session, which is why a new one comes with a reset. The server's
  // first request dates from the plain reset above and still shows the built-in agent.
  request.reset("Agent/2");
  ASSERT_TRUE(request.open("GET", server.url("/")));
  ASSERT_TRUE(request.send());
  EXPECT_EQ(server.requests().back().header("User-Agent"), "Agent/2");
  EXPECT_EQ(server.requests().front().header("User-Agent"),
            std::string(kDefaultUserAgent));
}

TEST(HttpRequestOpen, SchemesVerbsAndTheStoredUrl) {
  TestServer server;
  const std::string hostPort = "127.0.0.1:" + std::to_string(server.port());
  struct Case {
    std::string method;
    std::string url;
    std::string storedUrl;
    std::string requestLine;
    bool isPost;
  };
  // The verb goes out in capitals however it was given, and isPost follows it in any case. The
  // stored URL stays as typed, with its capital scheme and its fragment, while the request line
  // gets "/" for an empty path and loses "#frag".
  const Case cases[] = {
      {"get", hostPort + "/a?x=1", "http://" + hostPort + "/a?x=1",
       "GET /a?x=1 HTTP/1.1", false},
      {"post", "HTTP://" + hostPort + "/b", "HTTP://" + hostPort + "/b",
       "POST /b HTTP/1.1", true},
      {"", "http://" + hostPort, "http://" + hostPort, "GET / HTTP/1.1", false},
      {"Put", "http://" + hostPort + "/c#frag",
       "http://" + hostPort + "/c#frag", "PUT /c HTTP/1.1",
       false}, // fragments stay home
  };
  for (const Case &c : cases) {
    // A new object per row, so that url, isPost and the status cannot be left over from the row
    // before.
    HttpRequest request;
    ASSERT_TRUE(request.open(c.method, c.url)) << c.url;
    EXPECT_EQ(request.fields().url, c.storedUrl);
    EXPECT_EQ(request.fields().isPost, c.isPost);
    EXPECT_EQ(request.fields().scheme, INTERNET_SCHEME_HTTP);
    EXPECT_EQ(request.statusCode(), 0) << "before send";
    ASSERT_TRUE(request.send());
    EXPECT_EQ(server.requests().back().line, c.requestLine);
  }

  HttpRequest request;
  EXPECT_FALSE(request.open("GET", "127.0.0.1:99999/"));
  EXPECT_EQ(request.fields().url, "http://127.0.0.1:99999/");
  // A blank inside the method would give the request line one part too many, so no request handle
  // is made.
  EXPECT_FALSE(request.open("GET bad", server.url("/")));
}

TEST(HttpRequestOpen, FailedCrackKeepsTheCurrentResponse) {
  TestServer server;
  HttpRequest request;
  ASSERT_TRUE(request.open("GET", server.url("/?body=kept")));
  ASSERT_TRUE(request.send());
  // The blank in the host makes the URL unreadable. By then url has been overwritten, but the old
  // request is still open, so its status and even its unread body remain available. After a failed
  // open, url therefore no longer names the response that the object holds.
  EXPECT_FALSE(request.open("GET", "http://bad host/"));
  EXPECT_EQ(request.fields().url, "http://bad host/");
  EXPECT_EQ(request.statusCode(), 200);
  EXPECT_EQ(request.responseText(), "kept");
}

TEST(HttpRequestOpen, OneConnectionPerHostAndPortSharedByObjects) {
  TestServer first, second;
  HttpRequest request;
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(request.open("GET", first.url("/one")));
    ASSERT_TRUE(request.send());
    // Reading the body to its end frees the connection for the next request; with a response still
    // pending, the count of 1 below could not be relied on.
    request.responseBytes();
  }
  ASSERT_TRUE(request.open("GET", second.url("/two")));
  EXPECT_NE(request.fields().port, first.port());
  ASSERT_TRUE(request.send());
  EXPECT_EQ(first.connectionsUsed(), 1);
  EXPECT_EQ(second.connectionsUsed(), 1);

  // A new object to a host already visited reuses the open connection.
  HttpRequest other;
  ASSERT_TRUE(other.open("GET", first.url("/again")));
  ASSERT_TRUE(other.send());
  EXPECT_EQ(first.requests().size(), 4u);
  EXPECT_EQ(first.connectionsUsed(), 1);
}

TEST(HttpRequestSend, RetriesOnlyLostConnections) {
  struct Case {
    const char *query;
    int retries;
    std::size_t attempts;
    DWORD error;
  };
  // A dropped connection is tried retries + 1 times: 2 retries make 3 requests, 0 make 1. The
  // timeout row allows 2 retries as well but stays at 1 request, because a timeout is not a lost
  // connection.
  const Case cases[] = {
      {"drop=1", 2, 3, ERROR_WINHTTP_CONNECTION_ERROR},
      {"drop=1", 0, 1, ERROR_WINHTTP_CONNECTION_ERROR},
      {"delay=1500", 2, 1, ERROR_WINHTTP_TIMEOUT},
  };
  for (const Case &c : cases) {
    // One server per row, so that its request count is the number of attempts of that row alone.
    TestServer server;
    HttpRequest request;
    // The receive timeout has to stay well below the 1500 ms that the delay row makes the server
    // wait; the other three timeouts keep their defaults.
    request.setTimeouts({.receive = 300});
    ASSERT_TRUE(request.open("GET", server.url(std::string("/?") + c.query)));
    EXPECT_FALSE(request.send({}, false, c.retries));
    // The error code is read straight after send, before another call on this thread can replace
    // it.
    EXPECT_EQ(lostConnectionAsOne(GetLastError()), c.error) << c.query;
    EXPECT_EQ(server.requests().size(), c.attempts) << c.query;
  }

  // Nothing listens on this port, so each attempt is refused. This error is one that send retries,
  // and after the last retry it is still what GetLastError gives; the status stays 0 because no
  // response ever came.
  HttpRequest request;
  ASSERT_TRUE(request.open(
      "GET", "http://127.0.0.1:" + std::to_string(unusedLoopbackPort()) + "/"));
  EXPECT_FALSE(request.send({}, false, 2));
  EXPECT_EQ(GetLastError(), ERROR_WINHTTP_CANNOT_CONNECT);
  EXPECT_EQ(request.statusCode(), 0);
}

TEST(HttpRequestSend, DefaultHeadersAndTheContentTypeRule) {
  TestServer server;
  // Spelled out instead of taken from kFormContentType, so a change to that constant shows up
  // here. Using data() as a C string below works because the view covers a whole literal, which
  // ends in a zero.
  constexpr std::string_view kForm = "application/x-www-form-urlencoded";
  struct Case {
    const char *method;
    const char *body;
    const char *contentType;  // set by the caller, or null
    const char *accept;       // set by the caller, or null
    const char *expectedType; // null: no Content-Type
    const char *expectedAccept;
  };
  // The form type is added for a POST even without a body, and for any method with one, as in the
  // GET with "x=1". A type set by the caller wins, and a GET without a body gets none.
  const Case cases[] = {
      {"POST", "", nullptr, nullptr, kForm.data(), "*/*"},
      {"GET", "x=1", nullptr, nullptr, kForm.data(), "*/*"},
      {"GET", "", nullptr, nullptr, nullptr, "*/*"},
      {"POST", "a", "text/plain", nullptr, "text/plain", "*/*"},
      {"GET", "", nullptr, "text/html", nullptr, "text/html"},
      {"GET", "", nullptr, "", nullptr, "*/*"}, // setAccept's default
  };
  for (const Case &c : cases) {
    HttpRequest request;
    ASSERT_TRUE(request.open(c.method, server.url("/")));
    if (c.contentType != nullptr) {
      EXPECT_TRUE(request.setContentType(c.contentType));
    }
    if (c.accept != nullptr) {
      // In the table an empty accept stands for calling setAccept without an argument, whereas
      // null means that it is not called at all and send adds the default.
      EXPECT_TRUE(*c.accept ? request.setAccept(c.accept)
                            : request.setAccept());
    }
    ASSERT_TRUE(request.send(c.body));
    const ReceivedRequest got = server.requests().back();
    EXPECT_EQ(got.body, c.body);
    if (c.expectedType == nullptr) {
      EXPECT_EQ(got.count("Content-Type"), 0) << c.method << c.body;
    } else {
      EXPECT_EQ(got.count("Content-Type"), 1);
      EXPECT_EQ(got.header("Content-Type"), c.expectedType);
    }
    // A count of 1 shows that the default was not added beside a header the caller had set; the
    // value alone would not reveal a second line.
    EXPECT_EQ(got.count("Accept"), 1);
    EXPECT_EQ(got.header("Accept"), c.expectedAccept);
    EXPECT_EQ(got.header("Accept-Language"), "zh-cn");
    EXPECT_EQ(got.header("Cache-Control"), "no-cache");
    EXPECT_EQ(got.header("User-Agent"), std::string(kDefaultUserAgent));
    EXPECT_EQ(got.count("Expect"), 0);
  }

  HttpRequest plain;
  // With the switch off, even a POST with a body goes out without a Content-Type. Content-Length
  // is not one of the object's default headers and still appears, as 3 for "z=1".
  plain.setAutoDefaultHeaders(false);
  ASSERT_TRUE(plain.open("POST", server.url("/")));
  ASSERT_TRUE(plain.send("z=1"));
  const ReceivedRequest got = server.requests().back();
  EXPECT_EQ(got.count("Accept"), 0);
  EXPECT_EQ(got.count("Content-Type"), 0);
  EXPECT_EQ(got.header("Content-Length"), "3");
}

TEST(HttpRequestSend, BinaryBodiesGoOutUnchanged) {
  TestServer server;
  HttpRequest request;
  // The zero in front would make the body empty, and the one in the middle would cut it short, if
  // any step treated it as a C string; 0xFF would suffer from a text conversion.
  const std::vector<std::uint8_t> body = {0, 1, 2, 0xFF, 0, 'x'};
  ASSERT_TRUE(request.open("POST", server.url("/")));
  ASSERT_TRUE(request.sendBytes(body));
  EXPECT_EQ(server.requests().back().body, text(body));
}

TEST(HttpRequestResponse, BodiesOfEveryShape) {
  TestServer server;
  struct Case {
    std::string query;
    int contentLength;
    std::size_t size;
  };
  // A contentLength of -1 is no failure: it covers a body without a length, a chunked one and the
  // empty one, as 0 already means that no response has come. The sizes lie on both sides of the
  // 10240-byte start buffer: 5000 fits, while 30000 of unknown length needs 30720, three times the
  // step.
  const Case cases[] = {
      {"size=0", -1, 0},
      {"size=5000&nolength=1", -1, 5000},
      {"size=30000&chunked=1&chunk=777", -1, 30000},
      {"size=100", 100, 100},
      {"size=3000000", 3000000, 3000000},
      {"size=2500000&nolength=1", -1, 2500000},
  };
  for (const Case &c : cases) {
    HttpRequest request;
    ASSERT_TRUE(request.open("GET", server.url("/?" + c.query)));
    ASSERT_TRUE(request.send()) << c.query;
    EXPECT_EQ(request.fields().contentLength, c.contentLength) << c.query;
    const std::vector<std::uint8_t> body = request.responseBytes();
    ASSERT_EQ(body.size(), c.size) << c.query;
    // Byte i of the body is i % 251. Since 251 does not divide the buffer step, a lost or repeated
    // block shows: byte 10240 has to be 200, where a block starting over would have 0.
    bool pattern = true;
    for (std::size_t i = 0; i < body.size() && pattern; ++i)
      pattern = body[i] == i % 251;
    EXPECT_TRUE(pattern) << c.query;
    // Checked only after responseBytes, because bodyLength stays 0 until the body has been read.
    EXPECT_EQ(request.fields().bodyLength, static_cast<int>(c.size));
  }
}

TEST(HttpRequestResponse, TheBodyIsReadOnceAndKept) {
  TestServer server;
  HttpRequest request;
  ASSERT_TRUE(request.open("GET", server.url("/?body=twice")));
  ASSERT_TRUE(request.send());
  const std::vector<std::uint8_t> first = request.responseBytes();
  // The network has nothing more to give: the second read is the buffer's.
  EXPECT_EQ(request.responseBytes(), first);
  EXPECT_EQ(request.responseText(), "twice");
  EXPECT_EQ(text(first), "twice");

  // The next open discards it.
  ASSERT_TRUE(request.open("GET", server.url("/?body=next")));
  // open has dropped the old body, and the new request has no response yet, so the result is empty
  // and not the stale "twice".
  EXPECT_TRUE(request.responseBytes().empty());
  ASSERT_TRUE(request.send());
  EXPECT_EQ(request.responseText(), "next");
}

TEST(HttpRequestResponse, TheBodyStreamsInBoundedPieces) {
  TestServer server;
  // The short row promises 300000 bytes and sends 1000 fewer: the 299000 that arrive are still
  // handed over and counted, and only complete tells of the cut. Over plain HTTP the close of the
  // connection is accepted as the end of a body without a length.
  const struct {
    const char *query;
    std::int64_t bytes;
    bool complete;
  } cases[] = {
      {"size=3000000", 3000000, true},
      {"size=300000&chunked=1&chunk=7000", 300000, true},
      {"size=200000&nolength=1", 200000, true},
      {"size=0", 0, true},
      {"size=300000&short=1000", 299000, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.query);
    HttpRequest request;
    ASSERT_TRUE(request.open("GET", server.url(std::string("/?") + c.query)));
    // send succeeds even in the row whose body is cut short, because it reports that a response
    // was received; the missing end shows only in readBody.
    ASSERT_TRUE(request.send());
    // The count runs on across pieces, so the pattern is checked over their borders too: after a
    // first piece of 65536 bytes, the next one has to begin with 25 (65536 % 251).
    std::int64_t seen = 0;
    bool pattern = true;
    std::size_t largest = 0;
    const BodyRead read =
        request.readBody([&](std::span<const std::uint8_t> piece) {
          largest = std::max(largest, piece.size());
          // Once a byte differs, the && no longer evaluates seen++, so seen stops too and its own
          // expectation fails along with the pattern.
          for (const std::uint8_t byte : piece)
            pattern = pattern && byte == seen++ % 251;
          return true;
        });
    EXPECT_EQ(read.bytes, c.bytes);
    EXPECT_EQ(seen, c.bytes);
    EXPECT_EQ(read.complete, c.complete);
    EXPECT_TRUE(pattern);
    EXPECT_LE(largest, 65536u);
    // Nothing of it was kept, and it is not read twice.
    EXPECT_TRUE(request.responseBytes().empty());
    EXPECT_EQ(request.readBody([](auto) { return true; }).bytes, 0);
  }

  // A sink that refuses stops the reading; the body is not complete.
  HttpRequest request;
  ASSERT_TRUE(request.open("GET", server.url("/?size=500000")));
  ASSERT_TRUE(request.send());
  int pieces = 0;
  // The first call gives 1 < 2 and goes on, the second 2 < 2 and stops. A body of 500000 bytes
  // needs at least 8 pieces of 64 KiB, so there is certainly a second piece, and the reading ends
  // well before the body does.
  const BodyRead read = request.readBody([&](auto) { return ++pieces < 2; });
  EXPECT_EQ(pieces, 2);
  EXPECT_FALSE(read.complete);
  // The next open reads the next body as a whole again.
  ASSERT_TRUE(request.open("GET", server.url("/?body=next")));
  ASSERT_TRUE(request.send());
  // Shows that open clears the mark left by readBody, without which the text would be empty, and
  // that the unread rest of the previous body does not run into this one.
  EXPECT_EQ(request.responseText(), "next");
  // Before a response there is nothing to read.
  HttpRequest fresh;
  EXPECT_FALSE(fresh.readBody([](auto) { return true; }).complete);

  // A sink that reads another body on its thread before it looks at its
  // piece still finds the piece as it was handed over.
  HttpRequest outer;
  ASSERT_TRUE(outer.open("GET", server.url("/?size=200000")));
  ASSERT_TRUE(outer.send());
  std::int64_t outerSeen = 0;
  bool outerPattern = true;
  bool innerWhole = true;
  const BodyRead outerRead =
      outer.readBody([&](std::span<const std::uint8_t> piece) {
        HttpRequest inner;
        // A failed inner request stops the outer reading, so it shows up below as an incomplete
        // outer body.
        if (!inner.open("GET", server.url("/?body=inner")) || !inner.send())
          return false;
        // Gathered by appending, since even a five-byte body may arrive in more than one piece.
        std::string innerText;
        inner.readBody([&](std::span<const std::uint8_t> innerPiece) {
          innerText.append(innerPiece.begin(), innerPiece.end());
          return true;
        });
        innerWhole = innerWhole && innerText == "inner";
        for (const std::uint8_t byte : piece)
          outerPattern = outerPattern && byte == outerSeen++ % 251;
        return true;
      });
  EXPECT_TRUE(outerRead.complete);
  EXPECT_EQ(outerSeen, 200000);
  EXPECT_TRUE(outerPattern);
  EXPECT_TRUE(innerWhole);
}

TEST(HttpRequestResponse, TextConversions) {
  TestServer server;
  HttpRequest request;
  // The explicit length 5 carries the zero byte into the body; without it the string would end at
  // "ab". The bytes then count 5, while both text getters stop at the zero.
  ASSERT_TRUE(request.open(
      "GET", server.url("/?body=" + queryEscape(std::string("ab\0cd", 5)))));
  ASSERT_TRUE(request.send());
  EXPECT_EQ(request.responseBytes().size(), 5u);
  EXPECT_EQ(request.responseText(), "ab");
  EXPECT_EQ(request.responseTextFromUtf8(), "ab");

  ASSERT_TRUE(
      request.open("GET", server.url("/?body=" + queryEscape("相册 ok"))));
  ASSERT_TRUE(request.send());
  // The body is sent as UTF-8 and expected in code page 936: each of the two Chinese characters
  // shrinks from 3 bytes to 2, so 9 bytes become 7.
  EXPECT_EQ(request.responseTextFromUtf8(), platform::programText("相册 ok"));
}

TEST(HttpRequestResponse, StatusAndHeaders) {
  TestServer server;
  HttpRequest request;
  ASSERT_TRUE(request.open(
      "GET", server.url("/?status=404&" + withHeader("X-Test:   padded  ") +
                        "&" + withHeader("x-test: second"))));
  ASSERT_TRUE(request.send());
  EXPECT_EQ(request.statusCode(), 404);
  EXPECT_EQ(request.statusText(), "Not Found");
  // The lookup ignores case and takes the first of the two lines. The blanks in front of the value
  // are dropped and those behind it kept, so callers that compare values must allow for trailing
  // blanks.
  EXPECT_EQ(request.responseHeader("X-TEST"), "padded  ");
  EXPECT_EQ(request.responseHeader("Missing"), "");
  const std::string headers = request.responseHeaders();
  EXPECT_TRUE(headers.starts_with("HTTP/1.1 404 Not Found\r\n")) << headers;
  EXPECT_TRUE(headers.ends_with("\r\n")) << headers;
  EXPECT_EQ(request.redirectLocation(), "");
}

TEST(HttpRequestRedirects, TheObjectFollowsAtMostTwentyInModeOne) {
  TestServer server;
  struct Case {
    int hops;
    int finalStatus;
    std::size_t requests;
  };
  // With 20 hops, the first request and 20 followed ones make 21, and the last gives 200. With 21
  // hops the count is the same, but the last redirect is not followed and its 302 is left as the
  // result.
  for (const Case &c : {Case{20, 200, 21}, Case{21, 302, 21}}) {
    HttpRequest request;
    // Mode 1 makes the object itself follow redirects; in mode 0 WinHTTP would do it and the
    // object's limit would not come into play.
    request.setCookieMode(1);
    // Both rows use the same server, so each counts from the number of requests already there, and
    // got[before] is its own first request.
    const std::size_t before = server.requests().size();
    ASSERT_TRUE(request.open(
        "POST", server.url("/chain?hops=" + std::to_string(c.hops))));
    ASSERT_TRUE(request.send("first=1"));
    EXPECT_EQ(request.statusCode(), c.finalStatus) << c.hops;
    // The count has to be back at 0 both after a finished chain and after one that hit the limit;
    // otherwise the next send would begin with part of its allowance used up.
    EXPECT_EQ(request.fields().redirectCount, 0);
    const std::vector<ReceivedRequest> got = server.requests();
    ASSERT_EQ(got.size() - before, c.requests) << c.hops;
    EXPECT_EQ(got[before].line,
              "POST /chain?hops=" + std::to_string(c.hops) + " HTTP/1.1");
    // The redirects turn the POST into GETs without a body, so the form data reaches only the
    // first address.
    for (std::size_t i = before + 1; i < got.size(); ++i) {
      EXPECT_TRUE(got[i].line.starts_with("GET ")) << got[i].line;
      EXPECT_EQ(got[i].body, "");
    }
  }
}

TEST(HttpRequestRedirects, ModeZeroLeavesThemToTheLayer) {
  TestServer server;
  HttpRequest request;
  ASSERT_TRUE(request.open("GET", server.url("/chain?hops=3")));
  ASSERT_TRUE(request.send());
  EXPECT_EQ(request.statusCode(), 200);
  EXPECT_EQ(request.responseText(), "end");
  // Three hops and the final page make 4 requests, yet the object's own count stays 0 because it
  // followed none of them.
  EXPECT_EQ(request.fields().redirectCount, 0);
  EXPECT_EQ(server.requests().size(), 4u);

  // 0 and 2 both have the lowest bit clear. The first 302 is then the response itself, and its
  // Location can be read just as the server sent it, without a host.
  for (int follow : {0, 2}) {
    request.setFollowRedirects(follow);
    ASSERT_TRUE(request.open("GET", server.url("/chain?hops=3")));
    ASSERT_TRUE(request.send());
    EXPECT_EQ(request.statusCode(), 302) << follow;
    EXPECT_EQ(request.redirectLocation(), "/chain?hops=2");
  }
  // The switch belongs to the object and outlasts open, so it is turned on again before mode 1 is
  // tried.
  request.setFollowRedirects();
  request.setCookieMode(1);
  ASSERT_TRUE(request.open("GET", server.url("/chain?hops=2")));
  ASSERT_TRUE(request.send());
  EXPECT_EQ(request.responseText(), "end");
}

TEST(HttpRequestRedirects, NeverFromHttpsDownToHttp) {
  TestServer secure(TestServer::Tls::trusted);
  TestServer plain;
  HttpRequest request;
  // In mode 1 the object decides about the redirect and would send its cookie text along, so
  // following it would carry the cookie over an unencrypted connection.
  request.setCookieMode(1);
  request.cookieText("session=secret");
  ASSERT_TRUE(request.open(
      "GET", secure.localhostUrl("/?status=302&" +
                                 withHeader("Location: " + plain.url("/x")))));
  ASSERT_TRUE(request.send());
  // The refusal is not a failure of send, as a response did arrive. The caller sees the 302 and
  // can decide from the Location; the plain server must not have been contacted at all.
  EXPECT_EQ(request.statusCode(), 302);
  EXPECT_TRUE(plain.requests().empty());
}

TEST(HttpRequestRedirects, LocationMadeAbsolute) {
  TestServer secure(TestServer::Tls::trusted);
  TestServer plain;
  const std::string port = std::to_string(plain.port());
  struct Case {
    std::string url;
    std::string location;
    std::string absolute;
  };
  // A relative Location replaces what follows the last "/" of the path. The query must be cut off
  // first: with "?x=a/b" its slash would otherwise give "/dir/page.php?x=a/next.html". An empty
  // path counts as "/", and a Location with its own scheme is returned untouched, capitals
  // included.
  const Case cases[] = {
      {plain.url("/dir/page.php?x=1"), "next.html",
       "http://127.0.0.1:" + port + "/dir/next.html"},
      {plain.url("/dir/page.php?x=a/b"), "next.html",
       "http://127.0.0.1:" + port + "/dir/next.html"},
      {plain.url("?x=1"), "next.html",
       "http://127.0.0.1:" + port + "/next.html"},
      {plain.url("/a/b"), "/root/p?q=1",
       "http://127.0.0.1:" + port + "/root/p?q=1"},
      {plain.url("/a/b"), "HTTPS://elsewhere/x", "HTTPS://elsewhere/x"},
      {secure.localhostUrl("/a"), "/p/q",
       "https://localhost:" + std::to_string(secure.port()) + "/p/q"},
  };
  for (const Case &c : cases) {
    HttpRequest request;
    // Redirects are off so that the 302 stays the current response; otherwise its Location would
    // be followed, in one row to a host that is not a test server.
    request.setFollowRedirects(0);
    // Some of the URLs already have a query, and a second "?" would become part of its last value.
    const std::string separator =
        c.url.find('?') == std::string::npos ? "?" : "&";
    // The Location is sent with extra blanks on both sides. redirectLocation trims both ends,
    // unlike responseHeader, which keeps the blanks behind a value.
    ASSERT_TRUE(
        request.open("GET", c.url + separator + "status=302&" +
                                withHeader("Location:  " + c.location + " ")));
    ASSERT_TRUE(request.send());
    EXPECT_EQ(request.redirectLocation(), c.location);
    // The Location's own query is part of the value, the request's is not.
    EXPECT_EQ(request.redirectLocation(true), c.absolute) << c.url;
  }
}

TEST(HttpRequestCookies, ResponseCookiesAndTheCaptureOfModeOne) {
  TestServer server;
  const std::string setCookies =
      withHeader("Set-Cookie: a=x; Path=/") + "&" +
      withHeader(
          "Set-Cookie: b=deleted; expires=Thu, 01 Jan 1970 00:00:00 GMT");
  struct Case {
    const char *cookies;
    bool keepOnClear;
    const char *after;
  };
  // From "b=1; c=2", the deletion takes b out and a=x is appended, giving "c=2; a=x". With
  // keepOnClear b stays, with its old value 1 and not "deleted". Deleting a cookie that is not
  // there, as in the last row, adds nothing.
  const Case cases[] = {
      {"b=1; c=2", false, "c=2; a=x"},
      {"b=1; c=2", true, "b=1; c=2; a=x"},
      {"c=2", false, "c=2; a=x"},
  };
  for (const Case &c : cases) {
    HttpRequest request;
    request.setCookieMode(1);
    request.cookieText(c.cookies);
    ASSERT_TRUE(request.open("GET", server.url("/?" + setCookies)));
    ASSERT_TRUE(request.send({}, c.keepOnClear));
    // The list leaves out deletions, but asking for one cookie by name still returns the raw value
    // of its Set-Cookie line.
    EXPECT_EQ(request.responseCookies(), "a=x");
    EXPECT_EQ(request.responseCookie("a"), "x");
    EXPECT_EQ(request.responseCookie("b"), "deleted");
    EXPECT_EQ(request.cookieText(), c.after) << c.cookies << c.keepOnClear;
  }

  // An empty value does not remove the name: without keep the cookie becomes "a=", and with keep
  // the old "a=1" survives.
  for (bool keep : {true, false}) {
    HttpRequest request;
    request.setCookieMode(1);
    request.cookieText("a=1");
    ASSERT_TRUE(request.open(
        "GET", server.url("/?" + withHeader("Set-Cookie: a=; Path=/"))));
    ASSERT_TRUE(request.send({}, keep));
    EXPECT_EQ(request.cookieText(), keep ? "a=1" : "a=");
  }
}

TEST(HttpRequestCookies, ModeOneSendsTheCookieText) {
  TestServer server;
  HttpRequest request;
  request.setCookieMode(1);
  ASSERT_TRUE(request.open("GET", server.url("/")));
  ASSERT_TRUE(request.send());
  // With an empty cookie text, mode 1 still sends one Cookie header, with an empty value; the
  // framing "; " does not reach the wire.
  EXPECT_EQ(server.requests().back().count("Cookie"), 1);
  EXPECT_EQ(server.requests().back().header("Cookie"), "");

  // In mode 1 this only changes the object's text. The request already sent is not affected; the
  // next one carries the pairs.
  EXPECT_TRUE(request.setCookie("a=1; b=2"));
  ASSERT_TRUE(request.open("GET", server.url("/")));
  ASSERT_TRUE(request.send());
  EXPECT_EQ(server.requests().back().header("Cookie"), "a=1; b=2");
}

TEST(HttpRequestCookies, ModeZeroKeepsSessionCookiesUnlessSetByHand) {
  TestServer server;
  HttpRequest request;
  // In mode 0 the cookie becomes a header of the current request, so without one there is nothing
  // to put it on.
  EXPECT_FALSE(request.setCookie("x=1")) << "no request yet";

  ASSERT_TRUE(request.open(
      "GET", server.url("/?" + withHeader("Set-Cookie: s=1; Path=/"))));
  ASSERT_TRUE(request.send());
  ASSERT_TRUE(request.open("GET", server.url("/next")));
  ASSERT_TRUE(request.send());
  EXPECT_EQ(server.requests().back().header("Cookie"), "s=1");

  // A Cookie set by hand switches the session's cookies off both ways.
  ASSERT_TRUE(request.open(
      "GET", server.url("/?" + withHeader("Set-Cookie: t=2; Path=/"))));
  EXPECT_TRUE(request.setCookie("x=1"));
  ASSERT_TRUE(request.send());
  EXPECT_EQ(server.requests().back().header("Cookie"), "x=1");
  // The response's cookies can still be read from its headers, although the session does not keep
  // t=2; the last request of this object shows that.
  EXPECT_EQ(request.responseCookies(), "t=2");
  ASSERT_TRUE(request.open("GET", server.url("/")));
  // An empty text counts as set by hand as well: the request carries an empty Cookie header and
  // not the session's s=1.
  EXPECT_TRUE(request.setCookie(""));
  ASSERT_TRUE(request.send());
  EXPECT_EQ(server.requests().back().count("Cookie"), 1);
  EXPECT_EQ(server.requests().back().header("Cookie"), "");
  ASSERT_TRUE(request.open("GET", server.url("/")));
  // Setting the header directly has the same effect as setCookie, whatever the case of its name.
  EXPECT_TRUE(request.setHeader("COOKIE", "by=hand"));
  ASSERT_TRUE(request.send());
  EXPECT_EQ(server.requests().back().header("Cookie"), "by=hand");
  ASSERT_TRUE(request.open("GET", server.url("/")));
  // The switch-off holds for one request only. With no cookie set by hand the session's s=1 is
  // back, and t=2 is missing because it arrived while the cookies were off.
  ASSERT_TRUE(request.send());
  EXPECT_EQ(server.requests().back().header("Cookie"), "s=1");

  // Another object has a session of its own.
  HttpRequest other;
  ASSERT_TRUE(other.open("GET", server.url("/")));
  ASSERT_TRUE(other.send());
  EXPECT_EQ(server.requests().back().count("Cookie"), 0);
}

TEST(HttpRequestCookies, ModeTwoSharesTheSystemStore) {
  TestServer server;
  const std::string path = "/mode2-" + std::to_string(server.port());
  HttpRequest first;
  first.setCookieMode(2);
  ASSERT_TRUE(first.open(
      "GET", server.url(path + "?" + withHeader("Set-Cookie: m=1; Path=/"))));
  ASSERT_TRUE(first.send());
  ASSERT_TRUE(first.open("GET", server.url(path)));
  // In mode 2 the pair goes straight into the system store, without a request being sent; the open
  // before it is needed because the store files cookies by the request's url.
  EXPECT_TRUE(first.setCookie("n=2"));

  HttpRequest second;
  second.setCookieMode(2);
  ASSERT_TRUE(second.open("GET", server.url(path)));
  ASSERT_TRUE(second.send());
  // The second object has a session of its own, so both cookies can only come from the shared
  // store: m from a response, n from setCookie. The exact match requires that the store holds no
  // other cookie for this URL.
  EXPECT_EQ(server.requests().back().header("Cookie"), "m=1; n=2");
}

TEST(HttpRequestHeaders, SettersAndTheirDefaults) {
  TestServer server;
  HttpRequest request;
  // Headers live on the request handle, so they have to be set after open and again for each new
  // request.
  EXPECT_FALSE(request.setHeader("X-Early", "1")) << "before open";
  const std::string url = server.url("/page?x=1");
  ASSERT_TRUE(request.open("GET", url));
  EXPECT_FALSE(request.setHeader("", "1"));
  // Without an argument the Referer is the request's own url, query included.
  EXPECT_TRUE(request.setReferer());
  EXPECT_TRUE(request.setUserAgent());
  EXPECT_TRUE(request.setXmlHttpRequest());
  EXPECT_TRUE(request.setAcceptLanguage("en"));
  EXPECT_TRUE(request.setHeader("X-Gone", "1"));
  EXPECT_TRUE(request.removeHeader("X-Gone"));
  // Removing a header that is not on the request gives false, so the result tells whether there
  // was one.
  EXPECT_FALSE(request.removeHeader("X-Never"));
  EXPECT_TRUE(request.setHeader("X-Twice", "1"));
  // The default flags add and replace, so the second value takes the place of the first instead of
  // adding another line.
  EXPECT_TRUE(request.setHeader("X-Twice", "2"));
  EXPECT_TRUE(request.setClientIp("10.1.2.3"));
  ASSERT_TRUE(request.send());
  const ReceivedRequest got = server.requests().back();
  EXPECT_EQ(got.header("Referer"), url);
  EXPECT_EQ(got.header("User-Agent"), std::string(kDefaultUserAgent));
  EXPECT_EQ(got.header("x-requested-with"), "XMLHttpRequest");
  EXPECT_EQ(got.header("Accept-Language"), "en");
  EXPECT_EQ(got.count("Accept-Language"), 1);
  EXPECT_EQ(got.count("X-Gone"), 0);
  EXPECT_EQ(got.header("X-Twice"), "2");
  EXPECT_EQ(got.count("X-Twice"), 1);
  for (const char *name :
       {"X-Forwarded-For", "CLIENT_IP", "VIA", "REMOTE_ADDR"})
    EXPECT_EQ(got.header(name), "10.1.2.3") << name;
}

TEST(HttpRequestHeaders, LineBreaksCannotInjectHeaders) {
  TestServer server;
  HttpRequest request;
  ASSERT_TRUE(request.open("GET", server.url("/")));
  // The whole header is refused, with nothing added up to the line break. A lone LF counts like CR
  // LF, the name is checked like the value, and setClientIp and setCookie keep the same rule.
  EXPECT_FALSE(request.setHeader("X-A", "1\r\nX-Evil: 1"));
  EXPECT_FALSE(request.setHeader("X-A", "1\nX-Evil: 1"));
  EXPECT_FALSE(request.setHeader("X-A\r\nX-Evil", "1"));
  EXPECT_FALSE(request.setClientIp("1.2.3.4\r\nX-Evil: 1"));
  EXPECT_FALSE(request.setCookie("a=1\r\nX-Evil: 1"));
  ASSERT_TRUE(request.send());
  EXPECT_EQ(server.requests().back().count("X-Evil"), 0);
  EXPECT_EQ(server.requests().back().count("X-A"), 0);

  // A response cookie carrying a CR does not travel into the next request.
  HttpRequest carrier;
  // Mode 1 is needed because there the object copies a received cookie into its own text and
  // builds the next Cookie header from it.
  carrier.setCookieMode(1);
  ASSERT_TRUE(carrier.open(
      "GET", server.url("/?" + withHeader("Set-Cookie: a=1\rX-Evil: 2"))));
  ASSERT_TRUE(carrier.send());
  ASSERT_TRUE(carrier.open("GET", server.url("/")));
  ASSERT_TRUE(carrier.send());
  EXPECT_EQ(server.requests().back().count("X-Evil"), 0);
}

TEST(HttpRequestOptions, ProxyCredentialsWaitForTheFirstRequest) {
  TestServer proxy;
  HttpRequest request;
  // No request exists yet, so the credentials are stored and marked pending until the first send
  // applies them.
  EXPECT_TRUE(request.setProxy("127.0.0.1:" + std::to_string(proxy.port()),
                               "user", "pass"));
  EXPECT_TRUE(request.fields().proxyCredentialsPending);
  // Names under .invalid never resolve, so a response can only come through the proxy, which is
  // handed the whole URL in the request line.
  ASSERT_TRUE(request.open("GET", "http://example.invalid/x?body=via"));
  ASSERT_TRUE(request.send());
  // Sending uses the credentials up: the flag and the stored user are cleared, and the second
  // request goes out without Proxy-Authorization. A caller that needs them again has to set them
  // again.
  EXPECT_FALSE(request.fields().proxyCredentialsPending);
  EXPECT_EQ(request.fields().proxyUser, "");
  EXPECT_EQ(request.responseText(), "via");
  ASSERT_TRUE(request.open("GET", "http://example.invalid/y"));
  ASSERT_TRUE(request.send());
  const std::vector<ReceivedRequest> got = proxy.requests();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].line, "GET http://example.invalid/x?body=via HTTP/1.1");
  EXPECT_EQ(got[0].header("Proxy-Authorization"), "Basic dXNlcjpwYXNz");
  EXPECT_EQ(got[1].count("Proxy-Authorization"), 0);

  // An empty server turns the proxy off again.
  TestServer direct;
  EXPECT_TRUE(request.setProxy("", "ignored", "ignored"));
  ASSERT_TRUE(request.open("GET", direct.url("/z")));
  ASSERT_TRUE(request.send());
  // A bare path in the request line, where the proxy got a full URL, and an unchanged count of 2
  // at the proxy show that the request went direct.
  EXPECT_EQ(direct.requests().back().line, "GET /z HTTP/1.1");
  EXPECT_EQ(proxy.requests().size(), 2u);
}

TEST(HttpRequestOptions, CredentialsAndRawOptions) {
  TestServer server;
  HttpRequest request;
  EXPECT_FALSE(request.setCredentials("u", "p")) << "no request";
  // Target 2 is the request handle, which does not exist before open; the same call succeeds once
  // it does.
  EXPECT_FALSE(request.setOption(2, WINHTTP_OPTION_DISABLE_FEATURE,
                                 WINHTTP_DISABLE_COOKIES));
  EXPECT_TRUE(request.setOption(0, 1234, 5)); // any 32-bit session option
  ASSERT_TRUE(request.open("GET", server.url("/")));
  EXPECT_TRUE(request.setOption(2, WINHTTP_OPTION_DISABLE_FEATURE,
                                WINHTTP_DISABLE_COOKIES));
  // The value is a 4-byte DWORD, so a length of 8 would have the layer read beyond it.
  EXPECT_FALSE(request.setOption(2, 1234, 5, 8)) << "longer than the value";
  // The default target is the server, so the credentials go out as Authorization and not as
  // Proxy-Authorization.
  EXPECT_TRUE(request.setCredentials("u", "p"));
  ASSERT_TRUE(request.send());
  EXPECT_EQ(server.requests().back().header("Authorization"), "Basic dTpw");
}

TEST(HttpRequestTls, TrustedAndUntrustedCertificates) {
  TestServer trusted(TestServer::Tls::trusted);
  TestServer untrusted(TestServer::Tls::untrusted);
  HttpRequest request;
  ASSERT_TRUE(request.open("GET", trusted.localhostUrl("/?body=secure")));
  EXPECT_EQ(request.fields().scheme, INTERNET_SCHEME_HTTPS);
  ASSERT_TRUE(request.send());
  EXPECT_EQ(request.responseText(), "secure");
  EXPECT_TRUE(trusted.requests().back().tls);

  ASSERT_TRUE(request.open("GET", untrusted.localhostUrl("/")));
  // A refused certificate is not a lost connection, so the 2 retries do not apply. The handshake
  // fails before any HTTP is sent, which is why the server has no request to show.
  EXPECT_FALSE(request.send({}, false, 2));
  // Windows names the untrusted authority 12175; Wine's 12157 (a failed
  // secure channel) is the same refusal.
  EXPECT_THAT(GetLastError(),
              ::testing::AnyOf(ERROR_WINHTTP_SECURE_FAILURE, DWORD{12157}));
  EXPECT_TRUE(untrusted.requests().empty());
}

// WinHTTP ends a TLS body framed by the close alike with and without
// close_notify, so on Windows such a body never counts.
#ifdef _WIN32
constexpr bool kCloseNotifyTold = false;
#else
constexpr bool kCloseNotifyTold = true;
#endif

// A body framed only by the connection's close is whole over TLS when the
// server ends it with close_notify; a bare close could be anyone's cut.
TEST(HttpRequestTls, ABodyFramedByTheCloseNeedsCloseNotify) {
  TestServer server(TestServer::Tls::trusted);
  // Only the first two rows depend on how the connection ends. A chunked body marks its own end
  // and Content-Length gives the size, so those two are whole even after a bare close.
  const struct {
    const char *query;
    bool complete;
  } cases[] = {
      {"size=200000&nolength=1&notify=1", kCloseNotifyTold},
      {"size=200000&nolength=1", false},
      {"size=200000&chunked=1&close=1", true},
      {"size=200000&close=1", true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.query);
    HttpRequest request;
    ASSERT_TRUE(
        request.open("GET", server.localhostUrl(std::string("/?") + c.query)));
    ASSERT_TRUE(request.send());
    const BodyRead read = request.readBody([](auto) { return true; });
    EXPECT_EQ(read.complete, c.complete);
    // All 200000 bytes reach the sink in each row, even where complete is false, so a caller must
    // look at complete and not at the byte count.
    EXPECT_EQ(read.bytes, 200000);
  }
}

} // namespace
} // namespace fotoloom
