#include "service/service_throttles.h"

#include <algorithm>
#include <utility>

#include "service/request_log.h"

namespace fotoloom {
namespace {

std::string hostKey(std::string_view address) {
  std::string host = loggedAddress(address).host;
  std::ranges::transform(host, host.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return host;
}

} // namespace

ServiceThrottles::ServiceThrottles(JitterSource jitter)
    : jitter_(std::move(jitter)) {}

HostThrottle &ServiceThrottles::forAddress(std::string_view address) {
  std::string key = hostKey(address);
  std::lock_guard lock(mutex_);
  auto found = hosts_.find(key);
  if (found == hosts_.end()) {
    found =
        hosts_.emplace(std::move(key), std::make_unique<HostThrottle>(jitter_))
            .first;
  }
  return *found->second;
}

DWORD ServiceThrottles::remainingMs(Pacer &pacer) {
  std::lock_guard lock(mutex_);
  DWORD longest = 0;
  for (const auto &[host, throttle] : hosts_) {
    longest = std::max(longest, throttle->gate.remainingMs(pacer));
  }
  return longest;
}

void ServiceThrottles::renew() {
  std::lock_guard lock(mutex_);
  for (auto &[host, throttle] : hosts_) {
    renewed_.push_back(std::move(throttle));
  }
  hosts_.clear();
}

ServiceThrottles &processThrottles() {
  static ServiceThrottles throttles;
  return throttles;
}

} // namespace fotoloom
