// TestServer: a scripted HTTP or HTTPS server on 127.0.0.1 for tests, run as
// a child process (test_server.py beside this file) for the fixture's
// lifetime, with a log of every request it received.
//
// On Linux the certificates are made once per test process in a temporary
// folder; making them points SSL_CERT_FILE at the test certificate
// authority, so do it (construct the first HTTPS server) before starting
// other threads. Under Wine the authority must already be in the prefix's
// Root store, so the test stage makes the certificates and names their
// folder in FOTOLOOM_TEST_CERTS.
//
// Threads: construct and destroy on one thread; requests() may be called from
// any thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace fotoloom::testing {

// What the server received, one entry per request.
struct ReceivedRequest {
  int connection = 0; // numbered from 1 per server, in order of accept
  bool tls = false;
  std::string line; // "GET /path HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers; // as received
  std::string rawHeaders; // the header lines, CR LF apart
  std::string body;

  // The first value of header `name` (any case); none when absent.
  std::optional<std::string> header(std::string_view name) const;
  // How many header lines called `name` arrived.
  int count(std::string_view name) const;
};

class TestServer {
public:
  enum class Tls { none, trusted, untrusted };

  explicit TestServer(Tls tls = Tls::none);
  ~TestServer();
  TestServer(const TestServer &) = delete;
  TestServer &operator=(const TestServer &) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:port" (or https) followed by `pathAndQuery`.
  std::string url(std::string_view pathAndQuery) const;
  // As url() with "localhost" for the host, which the certificates name.
  std::string localhostUrl(std::string_view pathAndQuery) const;

  // Everything received so far, in order of arrival.
  std::vector<ReceivedRequest> requests() const;
  // Number of distinct connections that carried a request.
  int connectionsUsed() const;

private:
  struct Process;

  bool secure_ = false;
  std::unique_ptr<Process> process_;
  int port_ = 0;
  std::string folder_;
  std::string logPath_;
};

// The folder holding ca.pem, server.pem/.key and untrusted.pem/.key.
const std::string &testCertificateFolder();

// Percent-escapes `text` for a query value.
std::string queryEscape(std::string_view text);

// A port on 127.0.0.1 that was free a moment ago: bound, read and released,
// so that nobody listens there until someone binds it again.
int unusedLoopbackPort();

} // namespace fotoloom::testing
