#include "testing/test_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "testing/test_files.h"

extern char **environ;

namespace fotoloom::testing {
namespace {

std::string scriptPath() {
  return (sourceFolder() / "testing" / "test_server.py").string();
}

// Runs argv without a shell; the child's stdin and stdout are pipes when the
// descriptors are given.
pid_t spawn(const std::vector<std::string> &args, int *childStdin,
            int *childStdout) {
  int in[2] = {-1, -1}, out[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (childStdin != nullptr) {
    if (pipe2(in, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  }
  if (childStdout != nullptr) {
    if (pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  }
  std::vector<char *> argv;
  for (const std::string &arg : args)
    argv.push_back(const_cast<char *>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int failed =
      posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (childStdin != nullptr) {
    ::close(in[0]);
    *childStdin = in[1];
  }
  if (childStdout != nullptr) {
    ::close(out[1]);
    *childStdout = out[0];
  }
  if (failed != 0)
    throw std::runtime_error("cannot start " + args[0]);
  return pid;
}

std::string unhex(std::string_view hex) {
  std::string out;
  out.reserve(hex.size() / 2);
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(
        std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

} // namespace

std::optional<std::string>
ReceivedRequest::header(std::string_view name) const {
  for (const auto &[key, value] : headers)
    if (equalsNoCase(key, name))
      return value;
  return std::nullopt;
}

int ReceivedRequest::count(std::string_view name) const {
  int n = 0;
  for (const auto &entry : headers)
    n += equalsNoCase(entry.first, name) ? 1 : 0;
  return n;
}

const std::string &testCertificateFolder() {
  static std::once_flag once;
  static std::string folder;
  std::call_once(once, [] {
    folder = makeTempFolder("fotoloom-http").string();
    const pid_t pid = spawn({"python3", scriptPath(), "make-certs", folder},
                            nullptr, nullptr);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
      throw std::runtime_error("making the test certificates failed");
    setenv("SSL_CERT_FILE", (folder + "/ca.pem").c_str(), 1);
    std::atexit([] { std::filesystem::remove_all(folder); });
  });
  return folder;
}

std::string queryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  return out;
}

TestServer::TestServer(Tls tls) : secure_(tls != Tls::none) {
  folder_ = makeTempFolder("fotoloom-http").string();
  logPath_ = folder_ + "/requests.log";
  std::vector<std::string> args = {"python3", scriptPath(), "serve", logPath_};
  if (secure_) {
    const std::string &certs = testCertificateFolder();
    const std::string name = tls == Tls::trusted ? "server" : "untrusted";
    args.push_back(certs + "/" + name + ".pem");
    args.push_back(certs + "/" + name + ".key");
  }
  int output = -1;
  pid_ = spawn(args, &stdinPipe_, &output);
  std::string line;
  char c = 0;
  pollfd waiting{output, POLLIN, 0};
  while (poll(&waiting, 1, 10000) == 1 && ::read(output, &c, 1) == 1 &&
         c != '\n')
    line += c;
  ::close(output);
  port_ = std::atoi(line.c_str());
  if (port_ <= 0)
    throw std::runtime_error("the test server did not start");
}

TestServer::~TestServer() {
  if (stdinPipe_ >= 0)
    ::close(stdinPipe_);
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string TestServer::url(std::string_view pathAndQuery) const {
  return std::string(secure_ ? "https" : "http") +
         "://127.0.0.1:" + std::to_string(port_) + std::string(pathAndQuery);
}

std::string TestServer::localhostUrl(std::string_view pathAndQuery) const {
  return std::string(secure_ ? "https" : "http") +
         "://localhost:" + std::to_string(port_) + std::string(pathAndQuery);
}

std::vector<ReceivedRequest> TestServer::requests() const {
  std::vector<ReceivedRequest> out;
  std::ifstream log(logPath_);
  std::string record;
  while (std::getline(log, record)) {
    std::vector<std::string> fields;
    std::stringstream split(record);
    std::string field;
    while (std::getline(split, field, '\t'))
      fields.push_back(field);
    fields.resize(5);
    ReceivedRequest request;
    request.connection = std::atoi(fields[0].c_str());
    request.tls = fields[1] == "1";
    request.line = unhex(fields[2]);
    request.rawHeaders = unhex(fields[3]);
    request.body = unhex(fields[4]);
    std::size_t start = 0;
    while (start < request.rawHeaders.size()) {
      std::size_t end = request.rawHeaders.find("\r\n", start);
      if (end == std::string::npos)
        end = request.rawHeaders.size();
      const std::string headerLine =
          request.rawHeaders.substr(start, end - start);
      const std::size_t colon = headerLine.find(':');
      std::string value =
          colon == std::string::npos ? "" : headerLine.substr(colon + 1);
      value.erase(0, value.find_first_not_of(" \t"));
      request.headers.emplace_back(headerLine.substr(0, colon), value);
      start = end + 2;
    }
    out.push_back(std::move(request));
  }
  return out;
}

int TestServer::connectionsUsed() const {
  std::set<int> seen;
  for (const ReceivedRequest &request : requests())
    seen.insert(request.connection);
  return static_cast<int>(seen.size());
}

int unusedLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr *>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

} // namespace fotoloom::testing
