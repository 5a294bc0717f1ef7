#include "service/request_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/codepage.h"
#include "platform/winhttp.h"
#include "service/resilient_fetch.h"
#include "testing/environment.h"
#include "testing/test_files.h"

namespace fotoloom {
namespace {

namespace fs = std::filesystem;
using platform::programText;

TEST(LoggedAddress, KeepsOnlyHostAndPath) {
  struct Case {
    const char *address;
    const char *host;
    const char *path;
  };
  const Case cases[] = {
      {"https://photo.weibo.com/photos/get_all?uid=1&token=SECRET",
       "photo.weibo.com", "/photos/get_all"},
      {"https://user:SUB=SECRET@127.0.0.1:8443/a/b.jpg#SECRET",
       "127.0.0.1:8443", "/a/b.jpg"},
      {"http://h/p;jsessionid=SECRET/x?y", "h", "/p"},
      {"https://h;SUB=SECRET", "h", "/"},
      {"https://h?SUB=SECRET", "h", "/"},
      {"//wx1.sinaimg.cn/large/x.jpg", "wx1.sinaimg.cn", "/large/x.jpg"},
      {"wx1.sinaimg.cn/large/x.jpg", "wx1.sinaimg.cn", "/large/x.jpg"},
      {"https://h/a\tb\r\nc", "h", "/a_b__c"},
      // A photo name percent-encoded as UTF-8 is kept whole.
      {"https://h/large/%E7%8C%AB%F0%9F%98%80%20%231%3F.png", "h",
       "/large/%E7%8C%AB%F0%9F%98%80%20%231%3F.png"},
      {"", "", "/"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.address);
    const LoggedAddress logged = loggedAddress(c.address);
    EXPECT_EQ(logged.host, c.host);
    EXPECT_EQ(logged.path, c.path);
  }
}

class RequestLogTest : public ::testing::Test {
protected:
  void SetUp() override { root_ = testing::makeTempFolder("request-log"); }
  void TearDown() override { fs::remove_all(root_); }

  std::u16string programPath(std::string_view name) const {
    std::string path = (root_ / name).string();
    std::replace(path.begin(), path.end(), '/', '\\');
    return platform::wideText(programText(path));
  }
  std::vector<std::string> lines(std::string_view name) const {
    std::istringstream text(testing::readFileBytes(root_ / name));
    std::vector<std::string> result;
    for (std::string line; std::getline(text, line);) {
      result.push_back(line);
    }
    return result;
  }

  fs::path root_;
};

TEST_F(RequestLogTest, OneLinePerTryWithoutAnySecret) {
  RequestLog log(programPath("state/fotoloom/requests.log"));
  EXPECT_TRUE(log.record(
      "https://u:SUB=_2A25SECRET@photo.weibo.com/photos/get_all;SUB=SECRET"
      "?uid=1&token=SECRET&cookie=SUB%3DSECRET",
      2, 418, 0, true, 30'000));
  const std::string address =
      programText("https://wx1.sinaimg.cn/large/照片.jpg?SECRET");
  AttemptReport report;
  report.address = address;
  report.attempt = 3;
  report.error = ERROR_WINHTTP_TIMEOUT;
  EXPECT_TRUE(log.record(report));

  const auto written = lines("state/fotoloom/requests.log");
  ASSERT_EQ(written.size(), 2u);
  const std::regex time(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)");
  const auto fields = [](const std::string &line) {
    std::vector<std::string> parts;
    std::istringstream in(line);
    for (std::string part; std::getline(in, part, '\t');) {
      parts.push_back(part);
    }
    return parts;
  };
  const auto first = fields(written[0]);
  ASSERT_EQ(first.size(), 6u);
  EXPECT_TRUE(std::regex_match(first[0], time)) << first[0];
  EXPECT_EQ(
      std::vector(first.begin() + 1, first.end()),
      (std::vector<std::string>{"photo.weibo.com", "/photos/get_all",
                                "HTTP 418", "attempt 2", "retry in 30000 ms"}));
  const auto second = fields(written[1]);
  ASSERT_EQ(second.size(), 6u);
  EXPECT_EQ(std::vector(second.begin() + 1, second.end()),
            (std::vector<std::string>{"wx1.sinaimg.cn", "/large/照片.jpg",
                                      "error 12002", "attempt 3", "gave up"}));

  const std::string text =
      testing::readFileBytes(root_ / "state/fotoloom/requests.log");
  for (const char *secret : {"SECRET", "SUB", "token", "uid", "cookie", "u:"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

// A verbose front end sees each line as it is written, also when there is
// no file to write.
TEST_F(RequestLogTest, EchoesEachLineAsWritten) {
  for (const bool withFile : {true, false}) {
    SCOPED_TRACE(withFile);
    RequestLog log(withFile ? programPath("echo.log") : std::u16string());
    std::vector<std::string> echoed;
    log.echoTo([&](std::string_view line) { echoed.emplace_back(line); });
    EXPECT_EQ(log.record("https://h/a?SECRET", 1, 503, 0, true, 2'000),
              withFile);
    EXPECT_EQ(log.record("https://h/b", 2, 0, ERROR_WINHTTP_TIMEOUT, false, 0),
              withFile);
    ASSERT_EQ(echoed.size(), 2u);
    EXPECT_NE(echoed[0].find("\th\t/a\tHTTP 503\tattempt 1\tretry in 2000 "
                             "ms\n"),
              std::string::npos)
        << echoed[0];
    EXPECT_EQ(echoed[0].find("SECRET"), std::string::npos);
    EXPECT_NE(echoed[1].find("\terror 12002\tattempt 2\tgave up\n"),
              std::string::npos)
        << echoed[1];
    if (withFile) {
      EXPECT_EQ(testing::readFileBytes(root_ / "echo.log"),
                echoed[0] + echoed[1]);
    }
  }
}

TEST_F(RequestLogTest, RotatesKeepingOnePreviousFile) {
  RequestLog log(programPath("requests.log"), 300);
  for (int i = 0; i < 12; ++i) {
    ASSERT_TRUE(
        log.record("https://h/" + std::to_string(i), 1, 500, 0, true, 2'000));
  }
  // A line is about 70 bytes: four fit in 300.
  const auto current = lines("requests.log");
  const auto previous = lines("requests.log.1");
  ASSERT_EQ(current.size(), 4u);
  ASSERT_EQ(previous.size(), 4u);
  EXPECT_NE(current.back().find("\t/11\t"), std::string::npos);
  EXPECT_NE(previous.front().find("\t/4\t"), std::string::npos);
  EXPECT_EQ(testing::filesIn(root_),
            (std::set<std::string>{"requests.log", "requests.log.1"}));
  EXPECT_LE(fs::file_size(root_ / "requests.log"), 300u);
}

TEST_F(RequestLogTest, WorkersRecordWholeLinesAtOnce) {
  RequestLog log(programPath("requests.log"));
  std::vector<std::thread> workers;
  for (int w = 0; w < 10; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < 50; ++i) {
        log.record("https://h/" + std::to_string(w) + "/" + std::to_string(i),
                   1, 503, 0, true, 2'000);
      }
    });
  }
  for (std::thread &worker : workers) {
    worker.join();
  }
  const auto written = lines("requests.log");
  ASSERT_EQ(written.size(), 500u);
  const std::regex line(
      R"(\S+\th\t/\d/\d+\tHTTP 503\tattempt 1\tretry in 2000 ms)");
  for (const std::string &text : written) {
    EXPECT_TRUE(std::regex_match(text, line)) << text;
  }
}

TEST(RequestLogPath, LivesInTheUsersStateFolder) {
  const char *variable = testing::userStateVariable();
  const char *saved = std::getenv(variable);
  const std::string before = saved ? saved : "";
  testing::setEnvironment(variable, "/var/lib/someone/state");
  EXPECT_EQ(RequestLog::defaultPath(),
            u"\\var\\lib\\someone\\state\\fotoloom\\requests.log");
  if (saved) {
    testing::setEnvironment(variable, before.c_str());
  } else {
    testing::unsetEnvironment(variable);
  }
  EXPECT_FALSE(RequestLog(u"").record("https://h/", 1, 500, 0, false, 0));
}

// From the variable to the file, the state folder's name stays whole: its
// emoji has no spelling in code page 936.
TEST_F(RequestLogTest, WritesUnderAStateFolderOfAnyName) {
  const char *variable = testing::userStateVariable();
  const char *saved = std::getenv(variable);
  const std::string before = saved ? saved : "";
  const fs::path state = root_ / fs::path(u8"状态😀");
  const std::u8string utf8 = state.u8string();
  testing::setEnvironment(variable,
                          reinterpret_cast<const char *>(utf8.c_str()));
  RequestLog log(RequestLog::defaultPath());
  const bool written = log.record("https://h/p", 1, 503, 0, true, 1'000);
  if (saved) {
    testing::setEnvironment(variable, before.c_str());
  } else {
    testing::unsetEnvironment(variable);
  }
  ASSERT_TRUE(written);
  EXPECT_NE(testing::readFileBytes(state / "fotoloom" / "requests.log")
                .find("\th\t/p\tHTTP 503\tattempt 1"),
            std::string::npos);
}

} // namespace
} // namespace fotoloom
