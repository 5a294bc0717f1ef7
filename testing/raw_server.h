// RawServer: a loopback server inside the test process that answers each
// request with scripted bytes, written verbatim, for the replies that no
// well-behaved server sends (folded headers, lying lengths, broken chunks).
// Being in-process, it costs a few microseconds per exchange, which the
// fuzz target needs.
//
// Requests are answered in order of arrival, whatever connection they come
// on; once the script is used up, a request's connection is closed without
// an answer. A request's head ends at its blank line and a Content-Length
// body is skipped.
//
// Threads: construct, script, read the counts and destroy on one thread; the
// server's own thread does all socket work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testing/raw_sockets.h"

namespace fotoloom::testing {

class RawServer {
public:
  struct Reply {
    std::string bytes;
    bool close = false; // end the connection after the bytes (FIN, then
                        // wait for the client to close)
  };

  // Listens on 127.0.0.1, an ephemeral port; throws std::runtime_error when
  // it cannot.
  RawServer();
  ~RawServer();
  RawServer(const RawServer &) = delete;
  RawServer &operator=(const RawServer &) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:port" followed by `pathAndQuery`.
  std::string url(std::string_view pathAndQuery) const;

  // Drops every open connection, zeroes the counts and answers the next
  // requests with `replies`. Returns once the server thread has taken them,
  // so that nothing of an earlier script is answered afterwards.
  void script(std::vector<Reply> replies);

  // Since the last script: connections accepted, and request heads read.
  int connectionsAccepted() const { return accepted_.load(); }
  int requestsReceived() const { return received_.load(); }
  // Since the last script: the request heads read, in order of arrival
  // (the i-th was answered with the i-th reply), each up to its blank line.
  std::vector<std::string> requestHeads() const;

private:
  struct Connection;

  void run();
  void takeScript(std::vector<Connection> &connections);
  void onReadable(Connection &connection);
  void onWritable(Connection &connection);

  raw::Socket listener_ = raw::kNoSocket;
  raw::Waker wake_; // a script is waiting, or the server stops
  int port_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable taken_;
  // Guarded by mutex_.
  std::vector<Reply> pending_;
  std::vector<std::string> heads_;
  unsigned long scriptsGiven_ = 0;
  unsigned long scriptsTaken_ = 0;
  bool stopping_ = false;

  // The server thread's own.
  std::vector<Reply> replies_;
  std::size_t next_ = 0;

  std::atomic<int> accepted_{0};
  std::atomic<int> received_{0};
  std::thread thread_;
};

} // namespace fotoloom::testing
