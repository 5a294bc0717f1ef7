// Winsock for the test support's sockets, started once per process and
// never stopped (servers may live until the process ends).
//
// Threads: any thread.
#pragma once

#include <winsock2.h>

namespace fotoloom::testing {

// Calls WSAStartup the first time; throws std::runtime_error when it fails.
void useWinsock();

// A socket connected to 127.0.0.1:`port`, INVALID_SOCKET when none.
SOCKET connectLoopback(int port);

} // namespace fotoloom::testing
