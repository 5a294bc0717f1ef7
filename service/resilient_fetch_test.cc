#include "service/resilient_fetch.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "platform/winhttp.h"
#include "testing/virtual_pacer.h"
#include "testing/wait.h"

namespace fotoloom {
namespace {

using testing::Rendezvous;
using testing::VirtualPacer;

JitterSource middle() {
  return [] { return 0.5; };
}

AttemptOutcome status(int code, std::string retryAfter = {}) {
  return {code, 0, std::move(retryAfter)};
}
AttemptOutcome noResponse(DWORD error) { return {0, error, {}}; }

// The replies of one request, one per try; a try past the end is a fault.
class Script {
public:
  explicit Script(std::vector<AttemptOutcome> outcomes)
      : outcomes_(std::move(outcomes)) {}
  AttemptOutcome operator()() {
    if (next_ >= outcomes_.size()) {
      ADD_FAILURE() << "one try too many";
      return status(200);
    }
    return outcomes_[next_++];
  }
  std::size_t used() const { return next_; }

private:
  std::vector<AttemptOutcome> outcomes_;
  std::size_t next_ = 0;
};

std::vector<AttemptOutcome> repeated(int times, AttemptOutcome outcome) {
  return std::vector<AttemptOutcome>(static_cast<std::size_t>(times), outcome);
}

TEST(ResilientFetch, TriesAgainAsThePolicySays) {
  constexpr auto photo = RequestKind::photo;
  constexpr auto album = RequestKind::albumPage;
  struct Case {
    const char *name;
    RequestKind kind;
    std::vector<AttemptOutcome> outcomes;
    bool succeeded;
    std::vector<DWORD> sleeps;
  };
  const Case cases[] = {
      {"time-outs, then the photo",
       photo,
       {noResponse(ERROR_WINHTTP_TIMEOUT),
        noResponse(ERROR_WINHTTP_CONNECTION_ERROR), status(200)},
       true,
       {2'000, 4'000}},
      {"a photo gives up after three tries",
       photo,
       repeated(3, status(500)),
       false,
       {2'000, 4'000}},
      {"a page after six",
       album,
       repeated(6, status(503)),
       false,
       {2'000, 4'000, 8'000, 16'000, 32'000}},
      {"not found is final", photo, {status(404)}, false, {}},
      {"a photo host's 403 is final", photo, {status(403)}, false, {}},
      {"the album host's 403 is throttling",
       album,
       {status(403), status(200)},
       true,
       {30'000}},
      {"Retry-After of a 503",
       photo,
       {status(503, "7"), status(200)},
       true,
       {7'000}},
      {"throttling uses up no tries",
       photo,
       {status(500), status(500), status(418), status(200)},
       true,
       {2'000, 4'000, 30'000}},
      {"throttled to the end",
       photo,
       repeated(kThrottledTries, status(432)),
       false,
       {30'000, 60'000, 120'000, 240'000, 480'000, 600'000, 600'000}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    VirtualPacer clock;
    ServiceThrottles throttles(middle());
    std::vector<AttemptReport> reports;
    ResilientFetch fetch(
        clock, throttles, middle(),
        [&](const AttemptReport &report) { reports.push_back(report); });
    Script script(c.outcomes);
    const FetchResult result =
        fetch.fetch(c.kind, "https://host/x", [&] { return script(); });
    EXPECT_EQ(result.succeeded, c.succeeded);
    EXPECT_EQ(result.attempts, static_cast<int>(c.outcomes.size()));
    EXPECT_EQ(result.last.status, c.outcomes.back().status);
    EXPECT_EQ(clock.sleeps(), c.sleeps);

    // One report per failed try; the last one says whether it gave up.
    const std::size_t failed = c.outcomes.size() - (c.succeeded ? 1 : 0);
    ASSERT_EQ(reports.size(), failed);
    for (std::size_t i = 0; i < failed; ++i) {
      EXPECT_EQ(reports[i].attempt, static_cast<int>(i) + 1);
      EXPECT_EQ(reports[i].status, c.outcomes[i].status);
      EXPECT_EQ(reports[i].error, c.outcomes[i].error);
      EXPECT_EQ(reports[i].address, "https://host/x");
      const bool last = i + 1 == failed && !c.succeeded;
      EXPECT_EQ(reports[i].retried, !last);
      EXPECT_EQ(reports[i].waitMs, last ? 0 : c.sleeps[i]);
    }
  }
}

TEST(ResilientFetch, PageRequestsArePacedOnceTheServiceThrottled) {
  VirtualPacer clock;
  ServiceThrottles throttles(middle());
  ResilientFetch fetch(clock, throttles, middle());
  Script first({status(200), status(200)});
  fetch.fetch(RequestKind::albumPage, "a", [&] { return first(); });
  fetch.fetch(RequestKind::albumPage, "a", [&] { return first(); });
  EXPECT_TRUE(clock.sleeps().empty());

  Script throttled({status(418), status(200)});
  fetch.fetch(RequestKind::albumPage, "a", [&] { return throttled(); });
  Script pages({status(200), status(200)});
  fetch.fetch(RequestKind::sitePage, "a", [&] { return pages(); });
  fetch.fetch(RequestKind::albumPage, "a", [&] { return pages(); });
  Script photos({status(200), status(200)});
  fetch.fetch(RequestKind::photo, "a", [&] { return photos(); });
  fetch.fetch(RequestKind::photo, "a", [&] { return photos(); });
  EXPECT_EQ(clock.sleeps(), (std::vector<DWORD>{30'000, 1'000, 1'000}));
}

// Ten workers fetch a photo each; the first try of every one is under way
// when the service starts throttling. They all wait for the one gate, go
// on together when it opens, and get every photo.
TEST(ResilientFetch, ThrottlingHoldsEveryWorkerBackTogether) {
  constexpr int kWorkers = 10;
  constexpr DWORD kStart = 1'000;
  VirtualPacer clock(kStart);
  ServiceThrottles throttles(middle());
  std::mutex mutex;
  std::vector<AttemptReport> reports; // guarded by mutex
  ResilientFetch fetch(clock, throttles, middle(),
                       [&](const AttemptReport &report) {
                         std::lock_guard lock(mutex);
                         reports.push_back(report);
                       });
  Rendezvous allSent(kWorkers);
  std::vector<DWORD> secondTry(kWorkers);
  std::vector<FetchResult> results(kWorkers);
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkers; ++i) {
    workers.emplace_back([&, i] {
      bool first = true;
      results[i] = fetch.fetch(RequestKind::photo, "photo", [&] {
        if (first) {
          first = false;
          allSent.arriveAndWait();
          return status(418);
        }
        secondTry[i] = clock.tickCount();
        return status(200);
      });
    });
  }
  for (std::thread &worker : workers) {
    worker.join();
  }
  EXPECT_EQ(throttles.forAddress("photo").gate.epoch(), 1u);
  for (int i = 0; i < kWorkers; ++i) {
    EXPECT_TRUE(results[i].succeeded);
    EXPECT_EQ(results[i].attempts, 2);
    // Not before the gate opened, and photos are not paced after it.
    EXPECT_EQ(secondTry[i], kStart + 30'000);
  }
  ASSERT_EQ(reports.size(), static_cast<std::size_t>(kWorkers));
  for (const AttemptReport &report : reports) {
    EXPECT_EQ(report.status, 418);
    EXPECT_TRUE(report.retried);
  }
}

} // namespace
} // namespace fotoloom
