// The WinHTTP layer against real servers on 127.0.0.1.
#include "platform/winhttp.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/winhttp_objects_linux.h"
#include "testing/test_server.h"

namespace {

using fotoloom::testing::queryEscape;
using fotoloom::testing::ReceivedRequest;
using fotoloom::testing::TestServer;

// unique_ptr skips the deleter for null, so a handle that failed to open is not closed.
struct HandleCloser {
  void operator()(void *handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Widens unit by unit without decoding, so it is meant for ASCII text alone.
std::u16string wide(std::string_view text) {
  return std::u16string(text.begin(), text.end());
}

std::string narrow(std::u16string_view text) {
  return std::string(text.begin(), text.end());
}

// One session, connection and request to a test server.
struct Exchange {
  Exchange(const TestServer &server, std::string_view verb,
           std::string_view target, DWORD flags = 0,
           std::string_view host = "127.0.0.1")
      : Exchange(server.port(), verb, target, flags, host) {}
  // With `shared` null the exchange opens and owns a session; otherwise it works in the caller's
  // session, which the caller closes. The results of the calls are not checked here.
  Exchange(int port, std::string_view verb, std::string_view target,
           DWORD flags = 0, std::string_view host = "127.0.0.1",
           HINTERNET shared = nullptr) {
    if (shared == nullptr) {
      session.reset(WinHttpOpen(u"LayerTest/1", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                nullptr, nullptr, 0));
      shared = session.get();
    }
    connection.reset(WinHttpConnect(shared, wide(host).c_str(),
                                    static_cast<INTERNET_PORT>(port), 0));
    request.reset(WinHttpOpenRequest(connection.get(), wide(verb).c_str(),
                                     wide(target).c_str(), nullptr, nullptr,
                                     nullptr, flags));
  }
  // Passes the whole body with the send, so both lengths are the same. The second call is skipped
  // when the first fails, which leaves the first one's error for GetLastError.
  bool run(std::string_view body = {}) {
    return WinHttpSendRequest(request.get(), nullptr, 0,
                              const_cast<char *>(body.data()),
                              static_cast<DWORD>(body.size()),
                              static_cast<DWORD>(body.size()), 0) &&
           WinHttpReceiveResponse(request.get(), nullptr);
  }
  // Asks for the size first, then for the text. Sizes are in bytes, and the first includes the
  // terminator while the second does not: "Created" gives 16, so 8 units, then 14, so 7.
  std::u16string query(DWORD level) {
    DWORD size = 0;
    WinHttpQueryHeaders(request.get(), level, nullptr, nullptr, &size, nullptr);
    std::u16string text(size / 2, u'\0');
    if (!WinHttpQueryHeaders(request.get(), level, nullptr, text.data(), &size,
                             nullptr))
      return u"<failed>";
    text.resize(size / 2);
    return text;
  }
  // With the number flag the code arrives as a DWORD instead of text; a failed query leaves 0.
  DWORD status() {
    DWORD code = 0, size = sizeof code;
    WinHttpQueryHeaders(request.get(),
                        WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                        nullptr, &code, &size, nullptr);
    return code;
  }
  // A read of zero bytes marks the end. A failed read also stops the loop, so the caller sees it
  // as a body that is too short.
  std::string body() {
    std::string out;
    char buffer[4096];
    DWORD read = 0;
    while (WinHttpReadData(request.get(), buffer, sizeof buffer, &read) &&
           read > 0)
      out.append(buffer, read);
    return out;
  }
  // Members are destroyed in reverse order, so the request closes first, then the connection, then
  // the session.
  Handle session, connection, request;
};

// The query parameter that makes the test server put this line into its response's headers.
std::string withHeader(std::string_view line) {
  return "h=" + queryEscape(line);
}

TEST(WinHttpHeaders, ModifiersAndLineChecks) {
  TestServer server;
  Exchange exchange(server, "GET", "/");
  HINTERNET request = exchange.request.get();
  struct Step {
    std::u16string lines;
    DWORD modifiers;
    DWORD error; // 0: succeeds
  };
  const DWORD add = WINHTTP_ADDREQ_FLAG_ADD;
  const DWORD replace = WINHTTP_ADDREQ_FLAG_REPLACE;
  // The steps build on each other. X-A ends as 3, replaced without regard to case; ADD_IF_NEW had
  // refused the 2. "X-B:" with replace removes the header, while replace without add fails for a
  // header that is absent. A bare CR or LF, a missing colon or a space in the name makes the lines
  // invalid.
  const Step steps[] = {
      {u"X-A: 1", add, 0},
      {u"X-A: 2", WINHTTP_ADDREQ_FLAG_ADD_IF_NEW,
       ERROR_WINHTTP_HEADER_ALREADY_EXISTS},
      {u"x-a: 3", add | replace, 0},
      {u"X-B: 1\r\nX-C: 2\r\n", add, 0},
      {u"X-B:", replace, 0},
      {u"X-D: 1", replace, ERROR_WINHTTP_HEADER_NOT_FOUND},
      {u"X-E: 1\rX-F: 2", add, ERROR_WINHTTP_INVALID_HEADER},
      {u"X-E: 1\nX-F: 2", add, ERROR_WINHTTP_INVALID_HEADER},
      {u"NoColon", add, ERROR_WINHTTP_INVALID_HEADER},
      {u"Bad Name: 1", add, ERROR_WINHTTP_INVALID_HEADER},
      {u"X-G: a", add, 0},
      {u"X-G: b", add, 0},
      {u"X-Z: 1", WINHTTP_ADDREQ_FLAG_COALESCE_WITH_COMMA,
       ERROR_INVALID_PARAMETER},
      {u"Empty:", add | replace, 0},
  };
  for (const Step &step : steps) {
    // Clears what an earlier step left, so that the error checked below comes from this call.
    SetLastError(0);
    const BOOL ok = WinHttpAddRequestHeaders(
        request, step.lines.c_str(), static_cast<DWORD>(-1), step.modifiers);
    EXPECT_EQ(ok, step.error == 0 ? TRUE : FALSE) << narrow(step.lines);
    if (step.error != 0) {
      EXPECT_EQ(GetLastError(), step.error) << narrow(step.lines);
    }
  }
  // The length counts characters; a zero inside it is refused.
  EXPECT_TRUE(WinHttpAddRequestHeaders(request, u"X-H: 123", 6, add));
  // 13 units are "X-I: 1", the zero and "X-J: 2", 6 + 1 + 6.
  EXPECT_FALSE(WinHttpAddRequestHeaders(request, u"X-I: 1\0X-J: 2", 13, add));

  ASSERT_TRUE(exchange.run());
  const ReceivedRequest got = server.requests().back();
  EXPECT_EQ(got.header("X-A"), "3");
  // One X-A line shows that the value was replaced, not added beside the old one.
  EXPECT_EQ(got.count("X-A"), 1);
  EXPECT_EQ(got.count("X-B"), 0);
  EXPECT_EQ(got.header("X-C"), "2");
  // The lines that failed left nothing behind, not even the part before the bad character.
  EXPECT_EQ(got.count("X-D") + got.count("X-E") + got.count("X-F"), 0);
  EXPECT_EQ(got.count("X-G"), 2);
  EXPECT_EQ(got.header("X-H"), "1");
  EXPECT_EQ(got.header("Empty"), "");
  EXPECT_EQ(got.count("X-I") + got.count("X-J"), 0);
  EXPECT_EQ(got.header("User-Agent"), "LayerTest/1");
  // Only what the caller set: no Accept of curl's own.
  EXPECT_EQ(got.count("Accept"), 0);
}

TEST(WinHttpQueryHeaders, SizesStatusAndRawBlock) {
  TestServer server;
  Exchange exchange(server, "GET", "/?status=201&" + withHeader("X-R: v"));
  DWORD size = 0;
  // Before the request is sent there is no response to query, which is an error of state, not of
  // size.
  EXPECT_FALSE(WinHttpQueryHeaders(exchange.request.get(),
                                   WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr,
                                   nullptr, &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  ASSERT_TRUE(exchange.run());

  size = 0;
  EXPECT_FALSE(WinHttpQueryHeaders(exchange.request.get(),
                                   WINHTTP_QUERY_STATUS_TEXT, nullptr, nullptr,
                                   &size, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(size, 16u); // "Created" and a terminator, in bytes
  EXPECT_EQ(exchange.query(WINHTTP_QUERY_STATUS_TEXT), u"Created");
  EXPECT_EQ(exchange.query(WINHTTP_QUERY_STATUS_CODE), u"201");
  EXPECT_EQ(exchange.status(), 201u);
  const std::string raw =
      narrow(exchange.query(WINHTTP_QUERY_RAW_HEADERS_CRLF));
  // The block starts with the status line and ends with an empty line, hence the double CRLF.
  EXPECT_TRUE(raw.starts_with("HTTP/1.1 201 Created\r\n")) << raw;
  EXPECT_NE(raw.find("\r\nX-R: v\r\n"), std::string::npos) << raw;
  EXPECT_TRUE(raw.ends_with("\r\n\r\n")) << raw;
}

TEST(WinHttpRead, TheBodyStreamsThroughASmallBuffer) {
  TestServer server;
  // The later chunks come only after a pause: the first must be readable
  // before the whole body has been sent.
  Exchange slow(server, "GET",
                "/?size=3000&chunked=1&chunk=1000&chunkdelay=400");
  ASSERT_TRUE(slow.run());
  DWORD available = 0;
  // The size query takes nothing out, so body() below still returns the 3000 bytes from the start.
  ASSERT_TRUE(WinHttpQueryDataAvailable(slow.request.get(), &available));
  EXPECT_GT(available, 0u);
  EXPECT_LT(available, 3000u);
  EXPECT_EQ(slow.body().size(), 3000u);

  // More than twenty times the 256 KB at which the layer pauses curl, so the body cannot be held
  // whole.
  constexpr DWORD kSize = 6000000;
  Exchange large(server, "GET", "/?size=" + std::to_string(kSize));
  ASSERT_TRUE(large.run());
  std::vector<char> buffer(1 << 20);
  DWORD total = 0, largest = 0;
  bool pattern = true;
  for (;;) {
    ASSERT_TRUE(WinHttpQueryDataAvailable(large.request.get(), &available));
    // Success with 0 available marks the end of the body.
    if (available == 0)
      break;
    largest = std::max(largest, available);
    DWORD read = 0;
    ASSERT_TRUE(WinHttpReadData(large.request.get(), buffer.data(),
                                static_cast<DWORD>(buffer.size()), &read));
    // The server's byte n is n % 251. 251 divides no power of two, so a lost or repeated block
    // shows: a gap of 65536 bytes shifts the pattern by 25.
    for (DWORD i = 0; i < read && pattern; ++i)
      pattern = static_cast<unsigned char>(buffer[i]) == (total + i) % 251;
    total += read;
  }
  EXPECT_EQ(total, kSize);
  EXPECT_TRUE(pattern);
  // Never more than the layer's buffer and one piece of curl's.
  EXPECT_LE(largest, 320u * 1024);
}

// A read that finds nothing buffered takes the bytes straight into the
// caller's buffer, the rest of what arrives waits in the layer's: each
// byte once, in order, whatever the sizes of the reads and of the body.
TEST(WinHttpRead, ReadsAloneGiveTheBodyInOrder) {
  TestServer server;
  struct Case {
    DWORD bodyBytes;
    DWORD readBytes;
    bool chunked;
  };
  // The sizes cover a single byte, a read as large as the body, a read larger than it, and a body
  // beyond the buffer limit. With one-byte reads, one byte goes directly to the caller and the
  // rest of that piece is found in the layer's buffer.
  const Case cases[] = {
      {1, 1, false},
      {20000, 1, false},
      {20000, 4096, false},
      {20000, 20000, false},
      {200000, 16384, false},
      {200000, 65536, true},
      {700000, 1 << 20, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.bodyBytes) + " bytes read " +
                 std::to_string(c.readBytes) + " at a time" +
                 (c.chunked ? ", chunked" : ""));
    Exchange exchange(server, "GET",
                      "/?size=" + std::to_string(c.bodyBytes) +
                          (c.chunked ? "&chunked=1&chunk=7000" : ""));
    ASSERT_TRUE(exchange.run());
    std::vector<unsigned char> buffer(c.readBytes);
    DWORD total = 0, read = 0;
    bool pattern = true;
    // The last read succeeds with zero bytes, so the loop runs once more after the whole body has
    // come.
    do {
      ASSERT_TRUE(WinHttpReadData(exchange.request.get(), buffer.data(),
                                  c.readBytes, &read));
      ASSERT_LE(read, c.readBytes);
      for (DWORD i = 0; i < read && pattern; ++i)
        pattern = buffer[i] == (total + i) % 251;
      total += read;
    } while (read > 0);
    EXPECT_EQ(total, c.bodyBytes);
    EXPECT_TRUE(pattern);
  }
}

TEST(WinHttpRedirects, FollowedTheWayWinHttpDoes) {
  TestServer server;
  struct Case {
    std::string target;
    DWORD maxRedirects; // 0: the default
    DWORD disable;
    DWORD status; // 0: the exchange fails
    DWORD error;
  };
  // Ten redirects pass under the default limit and the eleventh fails. A limit of 2 fails on the
  // third redirect, and with redirects disabled the 302 itself is the answer.
  const Case cases[] = {
      {"/c?hops=10", 0, 0, 200, 0},
      {"/c?hops=11", 0, 0, 0, ERROR_WINHTTP_REDIRECT_FAILED},
      {"/c?hops=3&abs=1", 2, 0, 0, ERROR_WINHTTP_REDIRECT_FAILED},
      {"/c?hops=3", 0, WINHTTP_DISABLE_REDIRECTS, 302, 0},
  };
  for (const Case &c : cases) {
    Exchange exchange(server, "GET", c.target);
    if (c.maxRedirects != 0) {
      DWORD value = c.maxRedirects;
      ASSERT_TRUE(WinHttpSetOption(exchange.request.get(),
                                   WINHTTP_OPTION_MAX_HTTP_AUTOMATIC_REDIRECTS,
                                   &value, sizeof value));
    }
    if (c.disable != 0) {
      DWORD value = c.disable;
      ASSERT_TRUE(WinHttpSetOption(exchange.request.get(),
                                   WINHTTP_OPTION_DISABLE_FEATURE, &value,
                                   sizeof value));
    }
    const bool ok = exchange.run();
    EXPECT_EQ(ok, c.status != 0) << c.target;
    if (ok) {
      EXPECT_EQ(exchange.status(), c.status) << c.target;
    } else {
      EXPECT_EQ(GetLastError(), c.error) << c.target;
    }
  }
}

TEST(WinHttpRedirects, MethodsAndBodiesAcrossHops) {
  TestServer server;
  struct Case {
    int status;
    const char *nextLine;
    const char *nextBody;
  };
  // A POST turns into a GET without a body after 301, 302 and 303, while 307 and 308 repeat the
  // method and send the body again.
  const Case cases[] = {
      {301, "GET /to HTTP/1.1", ""},
      {302, "GET /to HTTP/1.1", ""},
      {303, "GET /to HTTP/1.1", ""},
      {307, "POST /to HTTP/1.1", "data=1"},
      {308, "POST /to HTTP/1.1", "data=1"},
  };
  for (const Case &c : cases) {
    Exchange exchange(server, "POST",
                      "/from?status=" + std::to_string(c.status) + "&" +
                          withHeader("Location: /to"));
    ASSERT_TRUE(exchange.run("data=1"));
    EXPECT_EQ(exchange.status(), 200u);
    const ReceivedRequest last = server.requests().back();
    EXPECT_EQ(last.line, c.nextLine) << c.status;
    EXPECT_EQ(last.body, c.nextBody) << c.status;
  }
}

TEST(WinHttpRedirects, NotFromHttpsDownToHttp) {
  TestServer secure(TestServer::Tls::trusted);
  TestServer plain;
  Exchange exchange(secure, "GET",
                    "/?status=302&" + withHeader("Location: " + plain.url("/")),
                    WINHTTP_FLAG_SECURE, "localhost");
  // With the step down refused, the 302 is the final answer and the run still succeeds.
  ASSERT_TRUE(exchange.run());
  EXPECT_EQ(exchange.status(), 302u);
  EXPECT_TRUE(plain.requests().empty());
}

TEST(WinHttpCookies, EachSessionKeepsItsOwn) {
  TestServer server;
  Handle session(
      WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
  // Each call uses a new connection and request, so what carries over is the session's cookies. It
  // returns the Cookie header as the server received it.
  const auto get = [&](std::string_view target, DWORD disable = 0) {
    Exchange exchange(server.port(), "GET", target, 0, "127.0.0.1",
                      session.get());
    if (disable != 0)
      WinHttpSetOption(exchange.request.get(), WINHTTP_OPTION_DISABLE_FEATURE,
                       &disable, sizeof disable);
    EXPECT_TRUE(exchange.run());
    return server.requests().back().header("Cookie").value_or("<none>");
  };
  get("/a/set?" + withHeader("Set-Cookie: p=1; Path=/a") + "&" +
      withHeader("Set-Cookie: s=2; Secure; Path=/") + "&" +
      withHeader("Set-Cookie: r=3; Path=/"));
  // p applies to paths under /a and r to the whole site; s is marked Secure and stays out of a
  // plain HTTP request.
  EXPECT_EQ(get("/a/x"), "p=1; r=3");
  EXPECT_EQ(get("/b"), "r=3");
  // The switch works both ways: cookies are not sent, and the r=4 in the next response is not
  // stored, so r stays 3.
  EXPECT_EQ(get("/a/x", WINHTTP_DISABLE_COOKIES), "<none>");
  get("/?" + withHeader("Set-Cookie: r=4"), WINHTTP_DISABLE_COOKIES);
  EXPECT_EQ(get("/b"), "r=3");
  // Cookies set during a redirect chain count too.
  get("/?status=302&" + withHeader("Set-Cookie: hop=1; Path=/") + "&" +
      withHeader("Location: /end"));
  // The cookie came with the 302 itself, for which the layer stores cookies before it follows.
  EXPECT_EQ(get("/b"), "r=3; hop=1");

  // This exchange opens a session of its own, which starts without cookies.
  Exchange other(server, "GET", "/a/x");
  ASSERT_TRUE(other.run());
  EXPECT_EQ(server.requests().back().count("Cookie"), 0);
}

TEST(WinHttpErrors, WinHttpCodesForEachFailure) {
  TestServer server;
  TestServer untrusted(TestServer::Tls::untrusted);
  const int closed = fotoloom::testing::unusedLoopbackPort();

  struct Case {
    int port;
    const char *host;
    const char *target;
    DWORD flags;
    DWORD error;
  };
  // Names under .invalid are reserved and do not resolve. The delays of 1500 ms exceed the receive
  // limit of 300 ms set below, once before the headers and once within the body.
  const Case cases[] = {
      {closed, "127.0.0.1", "/", 0, ERROR_WINHTTP_CANNOT_CONNECT},
      {server.port(), "127.0.0.1", "/?drop=1", 0,
       ERROR_WINHTTP_CONNECTION_ERROR},
      {server.port(), "127.0.0.1", "/?delay=1500", 0, ERROR_WINHTTP_TIMEOUT},
      {server.port(), "127.0.0.1", "/?size=100000&bodydelay=1500", 0,
       ERROR_WINHTTP_TIMEOUT},
      {untrusted.port(), "localhost", "/", WINHTTP_FLAG_SECURE,
       ERROR_WINHTTP_SECURE_FAILURE},
      {80, "no-such-host.invalid", "/", 0, ERROR_WINHTTP_NAME_NOT_RESOLVED},
  };
  for (const Case &c : cases) {
    Exchange exchange(c.port, "GET", c.target, c.flags, c.host);
    // The request exists already, but the session's timeouts still apply, since they are picked
    // when the request is sent.
    ASSERT_TRUE(WinHttpSetTimeouts(exchange.session.get(), 0, 2000, 2000, 300));
    SetLastError(0);
    bool ok = exchange.run();
    if (ok) { // a failure in the body shows when reading it
      char buffer[200000];
      DWORD read = 0;
      // ok keeps the result of the last read, so it tells a failure from the end of the body.
      while ((ok = WinHttpReadData(exchange.request.get(), buffer,
                                   sizeof buffer, &read)) &&
             read > 0) {
      }
    }
    EXPECT_FALSE(ok) << c.target;
    EXPECT_EQ(GetLastError(), c.error) << c.host << c.target;
  }
}

TEST(WinHttpConnections, SessionsShareOpenConnections) {
  TestServer server;
  // Each round has its own session. The body is read to its end, which lets the transfer finish
  // and return its connection for the next round.
  for (int i = 0; i < 4; ++i) {
    Exchange exchange(server, "GET", "/?body=x");
    ASSERT_TRUE(exchange.run());
    EXPECT_EQ(exchange.body(), "x");
  }
  EXPECT_EQ(server.connectionsUsed(), 1);

  // Closing the parents first leaves the request usable.
  Exchange early(server, "GET", "/?body=still");
  // The request holds its connection and that holds its session, so closing these handles takes
  // away just the registry's references.
  early.session.reset();
  early.connection.reset();
  ASSERT_TRUE(early.run());
  EXPECT_EQ(early.body(), "still");
}

TEST(WinHttpProxy, ListsPerSchemeAndBypass) {
  using platform::winhttp::ProxyConfig;
  using platform::winhttp::proxyFor;
  const DWORD named = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  struct Case {
    ProxyConfig config;
    bool secure;
    const char *host;
    const char *proxy;
  };
  // A bare host gets port 80 even for HTTPS targets. A list with an entry for HTTPS alone leaves
  // HTTP targets direct. The bypass names match without regard to case, and a config without the
  // named access type ignores its proxy.
  const Case cases[] = {
      {{named, "cache:8080", ""}, false, "x.example", "http://cache:8080"},
      {{named, "cache", ""}, true, "x.example", "http://cache:80"},
      {{named, "http=a:1;https=b:2", ""}, true, "x.example", "http://b:2"},
      {{named, "http=a:1 https=b:2", ""}, false, "x.example", "http://a:1"},
      {{named, "https=b:2", ""}, false, "x.example", ""},
      {{named, "http://[::1]", ""}, false, "x.example", "http://[::1]:80"},
      {{named, "cache:1", "<local>"}, false, "intranet", ""},
      {{named, "cache:1", "<local>"}, false, "x.example", "http://cache:1"},
      {{named, "cache:1", "*.example;other"}, false, "www.EXAMPLE", ""},
      {{named, "cache:1", "*.example;other"}, false, "other", ""},
      {{WINHTTP_ACCESS_TYPE_NO_PROXY, "cache:1", ""}, false, "x.example", ""},
  };
  for (const Case &c : cases)
    EXPECT_EQ(proxyFor(c.config, c.secure, c.host), c.proxy)
        << c.config.proxy << " " << c.host;
}

TEST(WinHttpHandles, KindsAndArgumentsAreChecked) {
  Handle session(
      WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0));
  // A request needs a connection; the session's handle is known but of the wrong kind.
  EXPECT_EQ(WinHttpOpenRequest(session.get(), u"GET", u"/", nullptr, nullptr,
                               nullptr, 0),
            nullptr);
  EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  EXPECT_FALSE(WinHttpSetTimeouts(session.get(), -2, 0, 0, 0));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr,
                        WINHTTP_FLAG_ASYNC),
            nullptr);
  Handle connection(WinHttpConnect(session.get(), u"127.0.0.1", 80, 0));
  ASSERT_NE(connection, nullptr);
  Handle request(WinHttpOpenRequest(connection.get(), u"GET", u"/", nullptr,
                                    nullptr, nullptr, 0));
  ASSERT_NE(request, nullptr);
  DWORD value = 1;
  EXPECT_FALSE(WinHttpSetOption(session.get(), WINHTTP_OPTION_DISABLE_FEATURE,
                                &value, sizeof value));
  EXPECT_TRUE(WinHttpSetOption(request.get(), 77, &value, sizeof value));
  EXPECT_FALSE(WinHttpSetCredentials(request.get(), WINHTTP_AUTH_TARGET_SERVER,
                                     WINHTTP_AUTH_SCHEME_NTLM, u"u", u"p",
                                     nullptr));
  DWORD available = 0;
  // Nothing has been sent yet, so there is no body to ask about.
  EXPECT_FALSE(WinHttpQueryDataAvailable(request.get(), &available));
  EXPECT_EQ(GetLastError(), ERROR_WINHTTP_INCORRECT_HANDLE_STATE);

  // A plain handle, not a Handle, because the test closes it twice itself: the second close finds
  // it gone from the registry.
  HINTERNET raw = WinHttpOpen(nullptr, 1, nullptr, nullptr, 0);
  EXPECT_TRUE(WinHttpCloseHandle(raw));
  EXPECT_FALSE(WinHttpCloseHandle(raw));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

} // namespace
