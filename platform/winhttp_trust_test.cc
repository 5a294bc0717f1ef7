// Server certificates against the process's shared CA store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/winhttp.h"
#include "testing/test_server.h"

namespace {

using fotoloom::testing::testCertificateFolder;
using fotoloom::testing::TestServer;

struct HandleCloser {
  void operator()(void *handle) const { WinHttpCloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// One HTTPS GET to `server` under "localhost", the name its certificate
// bears; the WinHTTP error on failure, 0 on success.
DWORD fetch(const TestServer &server) {
  // The three handles are destroyed in reverse order of declaration, so the request closes before
  // its connection and the connection before its session.
  const Handle session(WinHttpOpen(u"TrustTest/1", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                   nullptr, nullptr, 0));
  const Handle connection(
      WinHttpConnect(session.get(), u"localhost",
                     static_cast<INTERNET_PORT>(server.port()), 0));
  const Handle request(WinHttpOpenRequest(connection.get(), u"GET", u"/",
                                          nullptr, nullptr, nullptr,
                                          WINHTTP_FLAG_SECURE));
  // The error is read into the return value before the handles are destroyed, so closing them
  // cannot replace it.
  if (!WinHttpSendRequest(request.get(), nullptr, 0, nullptr, 0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr))
    return GetLastError();
  return 0;
}

void copyFile(const std::string &from, const std::string &to) {
  std::filesystem::copy_file(from, to,
                             std::filesystem::copy_options::overwrite_existing);
}

// Puts SSL_CERT_FILE back for the other tests of the process.
struct BundleVariable {
  BundleVariable() : saved(std::getenv("SSL_CERT_FILE")) {}
  ~BundleVariable() { setenv("SSL_CERT_FILE", saved.c_str(), 1); }
  std::string saved;
};

// Walks one process through four bundles in turn, so each step also shows that nothing loaded for
// the step before it still decides the result.
TEST(WinHttpTrust, NewConnectionsFollowTheBundle) {
  const std::string certificates = testCertificateFolder();
  const BundleVariable restore;
  // The process id keeps runs that share a temporary directory out of each other's files.
  const std::string folder = std::filesystem::temp_directory_path() /
                             ("fotoloom-trust-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::string bundle = folder + "/bundle.pem";
  const std::string other = folder + "/other.pem";

  // One state of the bundle and which of the two servers must then be accepted. False means the
  // fetch has to fail with ERROR_WINHTTP_SECURE_FAILURE.
  struct Step {
    const char *what;
    std::string source; // copied to `path` first; empty: none
    std::string path;   // SSL_CERT_FILE
    bool signedTrusted; // the server signed by the test authority
    bool selfSigned;    // the server with the self-signed certificate
  };
  // The order matters: the second step rewrites the first one's path, so only the file's content
  // differs, while the third and fourth change the variable itself. The last returns to the first
  // authority after a failed load.
  const Step steps[] = {
      {"the test authority", certificates + "/ca.pem", bundle, true, false},
      {"the same file rewritten with the self-signed certificate",
       certificates + "/untrusted.pem", bundle, false, true},
      {"a missing bundle", "", folder + "/missing.pem", false, false},
      {"the test authority again, elsewhere", certificates + "/ca.pem", other,
       true, false},
  };
  for (const Step &step : steps) {
    // The missing bundle has no source, so nothing is copied and its path names no file.
    if (!step.source.empty())
      copyFile(step.source, step.path);
    setenv("SSL_CERT_FILE", step.path.c_str(), 1);
    // Fresh servers: only a new connection checks a certificate.
    const TestServer signedServer(TestServer::Tls::trusted);
    const TestServer selfSigned(TestServer::Tls::untrusted);
    EXPECT_EQ(fetch(signedServer),
              step.signedTrusted ? 0u : DWORD{ERROR_WINHTTP_SECURE_FAILURE})
        << step.what;
    EXPECT_EQ(fetch(selfSigned),
              step.selfSigned ? 0u : DWORD{ERROR_WINHTTP_SECURE_FAILURE})
        << step.what;
  }
  std::filesystem::remove_all(folder);
}

// Eight threads open their first connections to one server together, and each must succeed however
// the loading of the store falls between them.
TEST(WinHttpTrust, ManyFirstConnectionsAtOnce) {
  const TestServer server(TestServer::Tls::trusted);
  constexpr int kThreads = 8;
  // Starts at 1, so a slot its thread never wrote counts as a failure. Each thread writes its own
  // element and the vector is not resized, so no lock is needed.
  std::vector<DWORD> errors(kThreads, 1);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i)
    threads.emplace_back([&, i] { errors[i] = fetch(server); });
  // Joining comes before the results are read, and keeps `errors` and `server` alive for as long
  // as the threads refer to them.
  for (std::thread &thread : threads)
    thread.join();
  for (int i = 0; i < kThreads; ++i)
    EXPECT_EQ(errors[i], 0u) << "thread " << i;
}

} // namespace
