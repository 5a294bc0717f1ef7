#include "testing/raw_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>

namespace fotoloom::testing {
namespace {

// A client that never ends its head is cut off here.
constexpr std::size_t kMaxHeadBytes = 1 << 20;

char lowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The Content-Length of a request head, 0 when it has none.
std::size_t contentLength(std::string_view head) {
  constexpr std::string_view kName = "\r\ncontent-length:";
  const auto found =
      std::search(head.begin(), head.end(), kName.begin(), kName.end(),
                  [](char a, char b) { return lowerAscii(a) == b; });
  if (found == head.end())
    return 0;
  const std::string value(found + kName.size(), head.end());
  return static_cast<std::size_t>(std::strtoull(value.c_str(), nullptr, 10));
}

void wakeUp(int fd) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(fd, &one, sizeof one);
}

} // namespace

struct RawServer::Connection {
  int fd = -1;
  std::string input;
  std::size_t bodyToSkip = 0;
  std::string output;
  std::size_t written = 0;
  bool closeAfterOutput = false;
  bool finishing = false; // our side has sent FIN; waiting for the client's

  void close() {
    if (fd >= 0)
      ::close(fd);
    fd = -1;
  }
};

RawServer::RawServer() {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  wake_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (listener_ < 0 || wake_ < 0 ||
      ::bind(listener_, reinterpret_cast<sockaddr *>(&address),
             sizeof address) != 0 ||
      ::listen(listener_, 64) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &size) !=
          0) {
    if (listener_ >= 0)
      ::close(listener_);
    if (wake_ >= 0)
      ::close(wake_);
    throw std::runtime_error("RawServer cannot listen on 127.0.0.1");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { run(); });
}

RawServer::~RawServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wakeUp(wake_);
  thread_.join();
  ::close(listener_);
  ::close(wake_);
}

std::string RawServer::url(std::string_view pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port_) +
         std::string(pathAndQuery);
}

void RawServer::script(std::vector<Reply> replies) {
  std::unique_lock lock(mutex_);
  pending_ = std::move(replies);
  const unsigned long given = ++scriptsGiven_;
  wakeUp(wake_);
  taken_.wait(lock, [&] { return scriptsTaken_ >= given; });
}

void RawServer::takeScript(std::vector<Connection> &connections) {
  for (Connection &connection : connections)
    connection.close();
  connections.clear();
  std::lock_guard lock(mutex_);
  replies_ = std::move(pending_);
  pending_.clear();
  next_ = 0;
  accepted_ = 0;
  received_ = 0;
  scriptsTaken_ = scriptsGiven_;
  taken_.notify_all();
}

void RawServer::run() {
  std::vector<Connection> connections;
  std::vector<pollfd> polled;
  for (;;) {
    polled.clear();
    polled.push_back({wake_, POLLIN, 0});
    polled.push_back({listener_, POLLIN, 0});
    for (const Connection &connection : connections) {
      const bool pending = connection.written < connection.output.size();
      polled.push_back({connection.fd,
                        static_cast<short>(POLLIN | (pending ? POLLOUT : 0)),
                        0});
    }
    if (::poll(polled.data(), polled.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      return;
    }
    if (polled[0].revents != 0) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t read = ::read(wake_, &count, sizeof count);
      bool stop = false, script = false;
      {
        std::lock_guard lock(mutex_);
        stop = stopping_;
        script = scriptsTaken_ != scriptsGiven_;
      }
      if (stop)
        break;
      if (script) {
        takeScript(connections);
        continue;
      }
    }
    for (std::size_t i = 0; i < connections.size(); ++i) {
      const short events = polled[i + 2].revents;
      if ((events & POLLOUT) != 0)
        onWritable(connections[i]);
      if ((events & (POLLIN | POLLHUP | POLLERR)) != 0 &&
          connections[i].fd >= 0)
        onReadable(connections[i]);
    }
    std::erase_if(connections, [](const Connection &connection) {
      return connection.fd < 0;
    });
    if ((polled[1].revents & POLLIN) != 0) {
      for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
          break;
        connections.emplace_back().fd = fd;
        ++accepted_;
      }
    }
  }
  for (Connection &connection : connections)
    connection.close();
}

void RawServer::onReadable(Connection &connection) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::recv(connection.fd, buffer, sizeof buffer, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
      connection.close();
      return;
    }
    if (got < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if (!connection.finishing && !connection.closeAfterOutput)
      connection.input.append(buffer, static_cast<std::size_t>(got));
  }
  while (!connection.closeAfterOutput) {
    const std::size_t skipped =
        std::min(connection.bodyToSkip, connection.input.size());
    connection.input.erase(0, skipped);
    connection.bodyToSkip -= skipped;
    if (connection.bodyToSkip > 0)
      break;
    const std::size_t end = connection.input.find("\r\n\r\n");
    if (end == std::string::npos) {
      if (connection.input.size() > kMaxHeadBytes)
        connection.close();
      break;
    }
    const std::string head = connection.input.substr(0, end + 4);
    connection.input.erase(0, end + 4);
    connection.bodyToSkip = contentLength(head);
    ++received_;
    if (next_ < replies_.size()) {
      connection.output += replies_[next_].bytes;
      connection.closeAfterOutput = replies_[next_].close;
      ++next_;
    } else {
      connection.closeAfterOutput = true;
    }
  }
  if (connection.fd >= 0)
    onWritable(connection);
}

void RawServer::onWritable(Connection &connection) {
  while (connection.written < connection.output.size()) {
    const ssize_t sent =
        ::send(connection.fd, connection.output.data() + connection.written,
               connection.output.size() - connection.written, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR)
        continue;
      if (errno != EAGAIN)
        connection.close();
      return;
    }
    connection.written += static_cast<std::size_t>(sent);
  }
  connection.output.clear();
  connection.written = 0;
  if (connection.closeAfterOutput && !connection.finishing) {
    // FIN after the bytes, then wait for the client to close, so that the
    // reply is never cut by a reset.
    ::shutdown(connection.fd, SHUT_WR);
    connection.finishing = true;
    connection.input.clear();
  }
}

} // namespace fotoloom::testing
