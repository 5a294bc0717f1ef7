/*
 * Starts the scripted server as a Linux child from a Windows program and takes the port from its
 * first line of output. HTTPS servers use certificates from a folder named in the environment, as
 * none are made here. The destructor stops the child before deleting the folder that holds its
 * log.
 */
#include "testing/test_server.h"

#include <winsock2.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "testing/linux_child_windows.h"
#include "testing/test_files.h"
#include "testing/winsock_windows.h"

namespace fotoloom::testing {
namespace {

std::string scriptPath() {
  return (sourceFolder() / "testing" / "test_server.py").string();
}

} // namespace

struct TestServer::Process {
  std::unique_ptr<LinuxChild> child;
};

const std::string &testCertificateFolder() {
  // The first success fixes the answer for the process, while a throw leaves the static unset, so
  // the next call reads the variable again. A value of "/tmp/certs" becomes "Z:/tmp/certs"; one
  // without a leading slash is used unchanged.
  static const std::string folder = [] {
    const char *named = std::getenv("FOTOLOOM_TEST_CERTS");
    if (named == nullptr || *named == '\0')
      throw std::runtime_error(
          "FOTOLOOM_TEST_CERTS names no certificate folder");
    // The stage names a Linux folder, which Wine shows on drive Z:.
    return named[0] == '/' ? "Z:" + std::string(named) : std::string(named);
  }();
  return folder;
}

TestServer::TestServer(Tls tls)
    : secure_(tls != Tls::none), process_(std::make_unique<Process>()) {
  folder_ = makeTempFolder("fotoloom-http").string();
  logPath_ = folder_ + "\\requests.log";
  std::vector<std::string> args = {"python3", scriptPath(), "serve", logPath_};
  if (secure_) {
    const std::string &certs = testCertificateFolder();
    const std::string name = tls == Tls::trusted ? "server" : "untrusted";
    args.push_back(certs + "/" + name + ".pem");
    args.push_back(certs + "/" + name + ".key");
  }
  process_->child = std::make_unique<LinuxChild>(args);
  const auto line = process_->child->readLine(std::chrono::seconds(10));
  // A missing line counts as port 0 and so fails the same check as text that is not a number.
  port_ = line ? std::atoi(line->c_str()) : 0;
  if (port_ <= 0)
    throw std::runtime_error("the test server did not start");
}

TestServer::~TestServer() {
  process_->child->closeInput();
  process_->child->terminate();
  process_->child->wait();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

int unusedLoopbackPort() {
  // Winsock must be started before the first socket call, or that call fails.
  useWinsock();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  // The port stays zero, so that bind picks a free one for getsockname to report.
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address);
  int size = sizeof address;
  ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &size);
  ::closesocket(s);
  return ntohs(address.sin_port);
}

} // namespace fotoloom::testing
