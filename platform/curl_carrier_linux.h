// Internal to the WinHTTP layer: libcurl set-up and the process-wide cache of
// open connections.
//
// A Carrier is a curl multi handle with an easy handle for the current
// transfer; the multi handle's connection cache keeps the connection open
// between transfers. Idle
// carriers wait in a process-wide pool keyed by origin, so that any later
// request to the same origin, from any session or thread, takes one and
// reuses its connection (no new TCP or TLS handshake). A carrier is used by
// one thread at a time; the pool and the DNS cache are shared under locks.
// (libcurl does not support sharing its connection cache itself between
// threads that run at once, hence the pool.)
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace platform::winhttp {

class Carrier {
public:
  Carrier();
  ~Carrier();
  Carrier(const Carrier &) = delete;
  Carrier &operator=(const Carrier &) = delete;

  bool valid() const { return multi_ != nullptr && easy_ != nullptr; }
  CURLM *multi() const { return multi_; }
  CURL *easy() const { return easy_; }
  // The easy handle for a new transfer: a new one once the old has carried
  // a transfer, since libcurl 7.88 keeps a pointer into the last response's
  // freed headers and writes through it when the next response begins with
  // a folded line (fixed in 8.1.0). Null when libcurl fails. Only while
  // detached.
  CURL *freshEasy();
  // Adds or removes the easy handle; removing before the transfer ends
  // closes its connection.
  bool attach();
  void detach();
  bool attached() const { return attached_; }

  std::string origin; // "scheme://host:port proxy" of the last transfer

private:
  CURLM *multi_ = nullptr;
  CURL *easy_ = nullptr;
  bool attached_ = false;
  bool used_ = false; // easy_ has been attached since it was made
};

// An idle carrier for `origin`, or a new one; null when libcurl fails.
std::unique_ptr<Carrier> takeCarrier(const std::string &origin);
// Returns a carrier whose transfer ended cleanly to the pool.
void returnCarrier(std::unique_ptr<Carrier> carrier);
// Number of carriers created so far, for tests and benchmarks.
long carriersCreated();

// The process-wide DNS cache share, set on every easy handle.
CURLSH *sharedCaches();

} // namespace platform::winhttp
