/*
 * Starts Winsock on first use and opens TCP connections to the loopback address. connectLoopback
 * starts Winsock itself, so its callers need no earlier step.
 */
#include "testing/winsock_windows.h"

#include <stdexcept>

namespace fotoloom::testing {

void useWinsock() {
  // The result is kept, so after a failure later calls throw again without another attempt.
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  if (started != 0)
    throw std::runtime_error("WSAStartup failed");
}

SOCKET connectLoopback(int port) {
  useWinsock();
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET)
    return s;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<u_short>(port));
  if (::connect(s, reinterpret_cast<sockaddr *>(&address), sizeof address) !=
      0) {
    ::closesocket(s);
    return INVALID_SOCKET;
  }
  return s;
}

} // namespace fotoloom::testing
