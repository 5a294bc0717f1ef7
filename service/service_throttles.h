// What the process knows of the service's throttling: one throttle gate
// and one pacing of page requests per service host, shared by every job and
// every worker for the whole run, so that a throttle seen by one job (the
// analysis) holds back the next (the download that follows).
//
// The service throttles per host (the album host apart from its photo
// hosts), so a host's gate holds back only requests to that host.
//
// Threads: any number at once; the map is locked only to find or add a
// host. Entries are never freed before the object, so a reference handed
// out stays valid.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/win_types.h"
#include "service/fetch_policy.h"
#include "service/page_spacing.h"
#include "service/throttle_gate.h"
#include "work/pacer.h"

namespace fotoloom {

struct HostThrottle {
  explicit HostThrottle(JitterSource jitter) : gate(std::move(jitter)) {}
  ThrottleGate gate;
  PageSpacing pageSpacing;
};

class ServiceThrottles {
public:
  explicit ServiceThrottles(JitterSource jitter = defaultJitter());
  ServiceThrottles(const ServiceThrottles &) = delete;
  ServiceThrottles &operator=(const ServiceThrottles &) = delete;

  // The throttle of the host that `address` names (host and port, letters
  // compared without case); made on first use.
  HostThrottle &forAddress(std::string_view address);

  // The longest time any host's gate still holds requests back, 0 when all
  // are open; on `pacer`'s clock.
  DWORD remainingMs(Pacer &pacer);

  // Starts afresh, as at program start: later requests see open gates and
  // no pacing. Throttles handed out before stay valid but are no longer
  // shared. For tests, each of which begins from fresh gates.
  void renew();

private:
  const JitterSource jitter_;
  std::mutex mutex_;
  // Guarded by mutex_.
  std::map<std::string, std::unique_ptr<HostThrottle>, std::less<>> hosts_;
  std::vector<std::unique_ptr<HostThrottle>> renewed_;
};

// The process's throttles, which every job's requests go through.
ServiceThrottles &processThrottles();

} // namespace fotoloom
