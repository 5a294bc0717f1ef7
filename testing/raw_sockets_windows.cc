/*
 * Backs the raw socket calls with Winsock, turning its handles and error codes into the shared
 * ones. Sockets are switched to non-blocking mode after creation, so only poll() waits. The waker
 * is a socket too, and so fits in the same WSAPoll() call as the connections.
 */
#include "testing/raw_sockets.h"

#include <winsock2.h>

#include <vector>

#include "testing/winsock_windows.h"

namespace fotoloom::testing::raw {
namespace {

SOCKET handle(Socket s) { return static_cast<SOCKET>(s); }

Socket own(SOCKET s) {
  return s == INVALID_SOCKET ? kNoSocket : static_cast<Socket>(s);
}

bool makeNonBlocking(SOCKET s) {
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
}

// Must directly follow the failed call, because another Winsock call could replace the thread's
// last error.
long failure() {
  return WSAGetLastError() == WSAEWOULDBLOCK ? kWouldBlock : kFailed;
}

} // namespace

Socket listenLoopback(int &port) {
  useWinsock();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  // Port 0 in address lets bind() pick a free port, which getsockname() then fills in. Any failure
  // closes the socket, if there is one, and leaves port unchanged.
  if (s == INVALID_SOCKET || !makeNonBlocking(s) ||
      ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      ::listen(s, 64) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &size) != 0) {
    if (s != INVALID_SOCKET)
      ::closesocket(s);
    return kNoSocket;
  }
  port = ntohs(address.sin_port);
  return own(s);
}

Socket acceptWaiting(Socket listener) {
  const SOCKET s = ::accept(handle(listener), nullptr, nullptr);
  // A blocking socket would stall the single server thread in recv(), so a connection that cannot
  // be switched is given up.
  if (s != INVALID_SOCKET && !makeNonBlocking(s)) {
    ::closesocket(s);
    return kNoSocket;
  }
  return own(s);
}

long recvSome(Socket s, std::span<char> into) {
  const int got =
      ::recv(handle(s), into.data(), static_cast<int>(into.size()), 0);
  // Zero passes through as kClosed, the peer's orderly end.
  return got >= 0 ? got : failure();
}

long sendSome(Socket s, std::span<const char> bytes) {
  const int sent =
      ::send(handle(s), bytes.data(), static_cast<int>(bytes.size()), 0);
  return sent >= 0 ? sent : failure();
}

void shutdownSending(Socket s) { ::shutdown(handle(s), SD_SEND); }

void closeSocket(Socket s) { ::closesocket(handle(s)); }

// A datagram socket that sends to itself: Winsock polls nothing but sockets.
Waker::Waker() {
  useWinsock();
  const SOCKET s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int size = sizeof address;
  // bind() takes a free port, getsockname() learns it and connect() aims the socket at that same
  // address. After this, send() needs no destination, and only datagrams from the socket itself
  // are received. On failure both handles stay kNoSocket, so valid() is false.
  if (s == INVALID_SOCKET || !makeNonBlocking(s) ||
      ::bind(s, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr *>(&address), &size) != 0 ||
      ::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) !=
          0) {
    if (s != INVALID_SOCKET)
      ::closesocket(s);
    return;
  }
  readable_ = writable_ = own(s);
}

Waker::~Waker() {
  // Both members hold the same handle, so it is closed once.
  if (readable_ != kNoSocket)
    ::closesocket(handle(readable_));
}

void Waker::wake() {
  const char one = 1;
  ::send(handle(writable_), &one, 1, 0);
}

void Waker::drain() {
  char bytes[64];
  // Each wake queues its own one-byte datagram, so all are read until recv() fails for want of
  // more. After three wakes that is the fourth call; one left behind would make the next poll()
  // return at once.
  while (::recv(handle(readable_), bytes, sizeof bytes, 0) > 0) {
  }
}

bool poll(std::span<Polled> entries) {
  std::vector<WSAPOLLFD> polled;
  polled.reserve(entries.size());
  for (const Polled &entry : entries)
    polled.push_back(
        {handle(entry.socket),
         static_cast<SHORT>(POLLRDNORM | (entry.wantWrite ? POLLWRNORM : 0)),
         0});
  if (::WSAPoll(polled.data(), static_cast<ULONG>(polled.size()), -1) ==
      SOCKET_ERROR)
    return false;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const SHORT events = polled[i].revents;
    entries[i].readable = (events & (POLLRDNORM | POLLHUP | POLLERR)) != 0;
    entries[i].writable = (events & POLLWRNORM) != 0;
  }
  return true;
}

} // namespace fotoloom::testing::raw
