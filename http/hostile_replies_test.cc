// HttpRequest and the WinHTTP layer against replies that no well-behaved
// server sends, each after a good exchange with the same server, so that
// the request runs on a reused connection (or at least a reused carrier).
// Under AddressSanitizer these would show memory errors inside libcurl.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "http/http_request.h"
#include "platform/win_types.h"
#include "platform/winhttp.h"
#include "testing/raw_server.h"

namespace fotoloom {
namespace {

using testing::RawServer;

std::string text(const std::vector<std::uint8_t> &bytes) {
  return {bytes.begin(), bytes.end()};
}

constexpr std::string_view kGood = "HTTP/1.1 200 OK\r\n"
                                   "Content-Length: 4\r\n"
                                   "\r\n"
                                   "good";

TEST(HostileReplies, AfterAGoodExchangeTheNextRequestStillWorks) {
  struct Case {
    const char *name;
    bool firstCloses;                // the good reply ends its connection
    std::string_view second;         // the hostile reply
    std::optional<std::string> body; // none: send fails
    DWORD error = 0;                 // the layer's code when it fails
  };
  const Case cases[] = {
      {"folded first header line", false,
       "HTTP/1.1 200 OK\r\n\tX: y\r\nContent-Length: 2\r\n\r\nok", std::nullopt,
       ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
      {"folded first header line on a new connection", true,
       "HTTP/1.1 200 OK\r\n\tX: y\r\nContent-Length: 2\r\n\r\nok", std::nullopt,
       ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
      {"several folded lines first", false,
       "HTTP/1.1 200 OK\r\n\tAccess-Control-Allow-Origin: *\r\n"
       "\tConnection: Keep-Alive\r\n\tContent-Type: text/html\r\n"
       "Content-Length: 2\r\n\r\nok",
       std::nullopt, ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
      {"a header line without a colon", false,
       "HTTP/1.1 200 OK\r\nno colon here\r\nContent-Length: 2\r\n\r\nok",
       std::nullopt, ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
      {"a folded later header", false,
       "HTTP/1.1 200 OK\r\nX: a\r\n b\r\nContent-Length: 2\r\n\r\nok", "ok"},
      {"a folded line after an interim response", false,
       "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n"
       "HTTP/1.1 200 OK\r\n\tX: y\r\nContent-Length: 2\r\n\r\nok",
       "ok"},
  };
  RawServer server;
  // A new object per exchange, as the service makes them: only the layer's
  // connection cache links the three.
  struct Outcome {
    bool sent = false;
    DWORD error = 0;
    int status = 0;
    std::string body;
  };
  const auto exchange = [&](std::string_view path) {
    HttpRequest request;
    request.setTimeouts({.receive = 5000});
    Outcome outcome;
    if (!request.open("GET", server.url(path)))
      return outcome;
    outcome.sent = request.send();
    outcome.error = outcome.sent ? 0 : GetLastError();
    outcome.status = request.statusCode();
    outcome.body = text(request.responseBytes());
    return outcome;
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    server.script({{std::string(kGood), c.firstCloses},
                   {std::string(c.second), true},
                   {std::string(kGood), true}});
    const Outcome first = exchange("/first");
    ASSERT_TRUE(first.sent);
    EXPECT_EQ(first.body, "good");

    const Outcome second = exchange("/second");
    EXPECT_EQ(server.connectionsAccepted(), c.firstCloses ? 2 : 1);
    if (c.body) {
      ASSERT_TRUE(second.sent);
      EXPECT_EQ(second.status, 200);
      EXPECT_EQ(second.body, *c.body);
    } else {
      EXPECT_FALSE(second.sent);
      EXPECT_EQ(second.error, c.error);
    }

    const Outcome third = exchange("/third");
    ASSERT_TRUE(third.sent);
    EXPECT_EQ(third.body, "good");
    EXPECT_EQ(server.requestsReceived(), 3);
  }
}

} // namespace
} // namespace fotoloom
