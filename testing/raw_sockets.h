// The few socket calls that RawServer makes, over BSD sockets on Linux and
// Winsock on Windows, non-blocking throughout.
//
// Threads: any thread; each socket is used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace fotoloom::testing::raw {

// A socket handle of either system; kNoSocket when none.
using Socket = std::intptr_t;
inline constexpr Socket kNoSocket = -1;

// Listens on 127.0.0.1, an ephemeral port; kNoSocket when it cannot.
Socket listenLoopback(int &port);
// A waiting connection, non-blocking; kNoSocket when none waits.
Socket acceptWaiting(Socket listener);

// What recvSome and sendSome did besides moving bytes (a count > 0).
inline constexpr long kClosed = 0;      // the peer ended its side
inline constexpr long kWouldBlock = -1; // nothing to move now
inline constexpr long kFailed = -2;     // the connection is broken
long recvSome(Socket s, std::span<char> into);
long sendSome(Socket s, std::span<const char> bytes);
void shutdownSending(Socket s);
void closeSocket(Socket s);

// A handle that poll() sees readable after wake(), until drained.
class Waker {
public:
  Waker();
  ~Waker();
  Waker(const Waker &) = delete;
  Waker &operator=(const Waker &) = delete;

  bool valid() const { return readable_ != kNoSocket; }
  Socket readable() const { return readable_; }
  void wake();
  void drain();

private:
  Socket readable_ = kNoSocket;
  Socket writable_ = kNoSocket; // the same as readable_ where one handle
                                // does both
};

struct Polled {
  Socket socket = kNoSocket;
  bool wantWrite = false;
  // Filled by poll():
  bool readable = false; // data, end of stream or an error to collect
  bool writable = false;
};
// Waits until one of `entries` is ready, then marks them; false on failure.
bool poll(std::span<Polled> entries);

} // namespace fotoloom::testing::raw
