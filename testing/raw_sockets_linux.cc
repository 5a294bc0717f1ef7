/*
 * Backs the raw socket calls with Linux system calls. Sockets are made non-blocking, so recvSome()
 * and sendSome() report kWouldBlock instead of waiting, and poll() is where a thread sleeps. A
 * Waker is an eventfd, which can be polled beside the sockets.
 */
#include "testing/raw_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace fotoloom::testing::raw {

Socket listenLoopback(int &port) {
  const int s =
      ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port in address is 0, so bind() lets the system choose one and getsockname() reads it
  // back. The tests stop at the first failure, and port is then left unchanged.
  if (s < 0 ||
      ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      ::listen(s, 64) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
    if (s >= 0)
      ::close(s);
    return kNoSocket;
  }
  port = ntohs(address.sin_port);
  return s;
}

Socket acceptWaiting(Socket listener) {
  // On Linux an accepted socket does not inherit the listener's non-blocking mode, so the flags
  // are given again.
  const int s = ::accept4(static_cast<int>(listener), nullptr, nullptr,
                          SOCK_NONBLOCK | SOCK_CLOEXEC);
  return s < 0 ? kNoSocket : s;
}

long recvSome(Socket s, std::span<char> into) {
  for (;;) {
    const ssize_t got =
        ::recv(static_cast<int>(s), into.data(), into.size(), 0);
    // A result of 0 is the end of the stream and equals kClosed. A call interrupted by a signal is
    // repeated.
    if (got >= 0)
      return static_cast<long>(got);
    if (errno != EINTR)
      return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : kFailed;
  }
}

long sendSome(Socket s, std::span<const char> bytes) {
  for (;;) {
    // Without MSG_NOSIGNAL, sending to a client that has gone would raise SIGPIPE and by default
    // end the process.
    const ssize_t sent =
        ::send(static_cast<int>(s), bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent >= 0)
      return static_cast<long>(sent);
    if (errno != EINTR)
      return errno == EAGAIN || errno == EWOULDBLOCK ? kWouldBlock : kFailed;
  }
}

void shutdownSending(Socket s) { ::shutdown(static_cast<int>(s), SHUT_WR); }

void closeSocket(Socket s) { ::close(static_cast<int>(s)); }

Waker::Waker() {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  readable_ = writable_ = fd < 0 ? kNoSocket : fd;
}

Waker::~Waker() {
  if (readable_ != kNoSocket)
    ::close(static_cast<int>(readable_));
}

void Waker::wake() {
  // An eventfd takes 8-byte integers and adds them to its counter. Three wakes make 3, and a
  // single read in drain() brings it back to 0.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written =
      ::write(static_cast<int>(writable_), &one, sizeof one);
}

void Waker::drain() {
  std::uint64_t count = 0;
  [[maybe_unused]] const ssize_t got =
      ::read(static_cast<int>(readable_), &count, sizeof count);
}

bool poll(std::span<Polled> entries) {
  std::vector<pollfd> polled;
  polled.reserve(entries.size());
  for (const Polled &entry : entries)
    polled.push_back(
        {static_cast<int>(entry.socket),
         static_cast<short>(POLLIN | (entry.wantWrite ? POLLOUT : 0)), 0});
  while (::poll(polled.data(), polled.size(), -1) < 0) {
    if (errno != EINTR)
      return false;
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // A hang-up or error is reported even when not asked for. Counting it as readable leads the
    // caller to recvSome(), which collects it.
    entries[i].readable =
        (polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
    entries[i].writable = (polled[i].revents & POLLOUT) != 0;
  }
  return true;
}

} // namespace fotoloom::testing::raw
