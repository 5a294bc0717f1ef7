#include "service/service_throttles.h"

#include <gtest/gtest.h>

#include <vector>

#include "service/resilient_fetch.h"
#include "testing/virtual_pacer.h"

namespace fotoloom {
namespace {

using testing::VirtualPacer;

JitterSource middle() {
  return [] { return 0.5; };
}

AttemptOutcome status(int code) { return {code, 0, {}}; }

TEST(ServiceThrottles, OneGatePerHostSharedByEveryFetch) {
  VirtualPacer clock(1'000);
  ServiceThrottles throttles(middle());
  EXPECT_EQ(&throttles.forAddress("http://Album.example/photos?x=1"),
            &throttles.forAddress("https://album.example/albums/get_all"));
  EXPECT_NE(&throttles.forAddress("album.example:8080/x"),
            &throttles.forAddress("album.example/x"));

  // One job's fetch is throttled; another job's fetch to the same host
  // waits for the same gate and goes paced, one to another host does not.
  ResilientFetch analysis(clock, throttles, middle());
  ResilientFetch download(clock, throttles, middle());
  int tries = 0;
  analysis.fetch(RequestKind::albumPage, "http://album.example/a",
                 [&] { return ++tries == 1 ? status(418) : status(200); });
  EXPECT_EQ(clock.sleeps(), std::vector<DWORD>{30'000});
  EXPECT_EQ(throttles.forAddress("album.example").pageSpacing.intervalMs(clock),
            1'000u);

  download.fetch(RequestKind::photo, "http://photos.example/p",
                 [] { return status(200); });
  EXPECT_EQ(clock.sleeps().size(), 1u);
  download.fetch(RequestKind::albumPage, "http://album.example/b",
                 [] { return status(200); });
  download.fetch(RequestKind::albumPage, "http://album.example/c",
                 [] { return status(200); });
  EXPECT_EQ(clock.sleeps(), (std::vector<DWORD>{30'000, 1'000, 1'000}));

  // A throttle of one host is the countdown of every job.
  HostThrottle &photos = throttles.forAddress("photos.example");
  std::uint64_t epoch = 0;
  ASSERT_TRUE(photos.gate.tryPass(clock, epoch));
  photos.gate.reportThrottled(clock, epoch, 45'000);
  EXPECT_EQ(analysis.throttledMs(), 45'000u);
  EXPECT_EQ(download.throttledMs(), 45'000u);
}

TEST(ServiceThrottles, RenewStartsFromOpenGatesAndNoPacing) {
  VirtualPacer clock;
  ServiceThrottles throttles(middle());
  HostThrottle &before = throttles.forAddress("album.example");
  std::uint64_t epoch = 0;
  ASSERT_TRUE(before.gate.tryPass(clock, epoch));
  before.gate.reportThrottled(clock, epoch, std::nullopt);
  before.pageSpacing.throttled(clock);
  ASSERT_GT(throttles.remainingMs(clock), 0u);

  throttles.renew();
  EXPECT_EQ(throttles.remainingMs(clock), 0u);
  HostThrottle &after = throttles.forAddress("album.example");
  EXPECT_NE(&after, &before);
  EXPECT_EQ(after.gate.remainingMs(clock), 0u);
  EXPECT_EQ(after.pageSpacing.intervalMs(clock), 0u);
  // What was handed out before is still there to use.
  EXPECT_GT(before.gate.remainingMs(clock), 0u);
}

} // namespace
} // namespace fotoloom
