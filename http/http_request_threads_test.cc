// HttpRequest objects on several threads at once: the shared connection
// cache, and a thread stopped in the middle of a request.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "http/http_request.h"
#include "platform/kernel.h"
#include "platform/kernel_test_handle.h"
#include "testing/test_server.h"
#include "testing/wait.h"

namespace fotoloom {
namespace {

using testing::TestServer;

TEST(HttpRequestThreads, NewObjectsOnManyThreadsShareConnections) {
  TestServer server(TestServer::Tls::trusted);
  constexpr int kThreads = 8;
  constexpr int kRequests = 15;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRequests; ++i) {
        HttpRequest request;
        const std::string body = std::to_string(t) + "-" + std::to_string(i);
        if (request.open("GET", server.localhostUrl("/?body=" + body)) &&
            request.send() && request.statusCode() == 200 &&
            request.responseText() == body)
          good.fetch_add(1);
      }
    });
  }
  for (std::thread &thread : threads)
    thread.join();
  EXPECT_EQ(good.load(), kThreads * kRequests);
  EXPECT_EQ(server.requests().size(),
            static_cast<std::size_t>(kThreads * kRequests));
  // Each thread needs at most one connection at a time.
  EXPECT_LE(server.connectionsUsed(), kThreads);
}

DWORD slowRequest(LPVOID parameter) {
  auto &server = *static_cast<TestServer *>(parameter);
  HttpRequest request;
  request.open("GET", server.url("/?delay=20000"));
  request.send();
  return 7;
}

TEST(HttpRequestThreads, AStoppedThreadLeavesItsRequest) {
  TestServer server;
  // Closed however the test ends (the work layer's owner is out of this
  // layer's reach).
  const platform::testing::Handle thread(
      CreateThread(nullptr, 0, &slowRequest, &server, 0, nullptr));
  ASSERT_NE(thread.value, nullptr);
  // Stopped only once the request has reached the server.
  ASSERT_TRUE(testing::waitUntil([&] { return !server.requests().empty(); }));
  ASSERT_EQ(server.requests().size(), 1u);
  // The platform's cooperative stop, which unwinds the thread out of its
  // transfer.
  EXPECT_TRUE(TerminateThread(thread.value, 3));
  EXPECT_EQ(WaitForSingleObject(thread.value, 5000), WAIT_OBJECT_0);
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread.value, &code));
  EXPECT_EQ(code, 3u);
}

} // namespace
} // namespace fotoloom
