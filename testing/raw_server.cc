#include "testing/raw_server.h"

#include <algorithm>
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
  // The leading line break ties the match to the start of a header line, so "X-Content-Length:" is
  // not taken. The name is in lower case because only the head's characters are folded.
  constexpr std::string_view kName = "\r\ncontent-length:";
  const auto found =
      std::search(head.begin(), head.end(), kName.begin(), kName.end(),
                  [](char a, char b) { return lowerAscii(a) == b; });
  if (found == head.end())
    return 0;
  // Copied because strtoull() needs a terminated string. It skips the blank after the colon and
  // stops at the line's end: " 12\r\n" gives 12.
  const std::string value(found + kName.size(), head.end());
  return static_cast<std::size_t>(std::strtoull(value.c_str(), nullptr, 10));
}

} // namespace

// One client's state, touched only by the server thread. The bytes of output from written onwards
// are still to be sent; fd becomes kNoSocket on close, which marks the entry for removal by run().
struct RawServer::Connection {
  raw::Socket fd = raw::kNoSocket;
  std::string input;
  std::size_t bodyToSkip = 0;
  std::string output;
  std::size_t written = 0;
  bool closeAfterOutput = false;
  bool finishing = false; // our side has sent FIN; waiting for the client's

  void close() {
    if (fd != raw::kNoSocket)
      raw::closeSocket(fd);
    fd = raw::kNoSocket;
  }
};

RawServer::RawServer() {
  listener_ = raw::listenLoopback(port_);
  if (listener_ == raw::kNoSocket || !wake_.valid()) {
    // The destructor does not run when a constructor throws, so the listener is closed here.
    if (listener_ != raw::kNoSocket)
      raw::closeSocket(listener_);
    throw std::runtime_error("RawServer cannot listen on 127.0.0.1");
  }
  thread_ = std::thread([this] { run(); });
}

RawServer::~RawServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.wake();
  thread_.join();
  // Closed only after the join, since run() polls and accepts on it.
  raw::closeSocket(listener_);
}

std::string RawServer::url(std::string_view pathAndQuery) const {
  return "http://127.0.0.1:" + std::to_string(port_) +
         std::string(pathAndQuery);
}

std::vector<std::string> RawServer::requestHeads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

void RawServer::script(std::vector<Reply> replies) {
  std::unique_lock lock(mutex_);
  pending_ = std::move(replies);
  // Each script gets a number, and the wait ends once the server has taken that one. Waiting
  // releases mutex_, which takeScript() needs.
  const unsigned long given = ++scriptsGiven_;
  wake_.wake();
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
  heads_.clear();
  accepted_ = 0;
  received_ = 0;
  scriptsTaken_ = scriptsGiven_;
  taken_.notify_all();
}

void RawServer::run() {
  std::vector<Connection> connections;
  std::vector<raw::Polled> polled;
  for (;;) {
    polled.clear();
    polled.push_back({wake_.readable()});
    polled.push_back({listener_});
    // Connection i has entry i + 2, after the waker and the listener. Writability is asked for
    // only with output left, because an idle socket is nearly always writable and the poll would
    // return at once.
    for (const Connection &connection : connections)
      polled.push_back(
          {connection.fd, connection.written < connection.output.size()});
    if (!raw::poll(polled))
      return;
    if (polled[0].readable) {
      wake_.drain();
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
        // The polled entries belong to connections that takeScript() has just dropped, so poll
        // afresh.
        continue;
      }
    }
    for (std::size_t i = 0; i < connections.size(); ++i) {
      if (polled[i + 2].writable)
        onWritable(connections[i]);
      // onWritable() may have closed this connection a moment ago.
      if (polled[i + 2].readable && connections[i].fd != raw::kNoSocket)
        onReadable(connections[i]);
    }
    // Removal waits until the loop is over; earlier it would shift the connections against their
    // polled entries.
    std::erase_if(connections, [](const Connection &connection) {
      return connection.fd == raw::kNoSocket;
    });
    // New connections have no polled entry yet, so they are added last and served from the next
    // round.
    if (polled[1].readable) {
      for (;;) {
        const raw::Socket fd = raw::acceptWaiting(listener_);
        if (fd == raw::kNoSocket)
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
    const long got = raw::recvSome(connection.fd, buffer);
    if (got == raw::kClosed || got == raw::kFailed) {
      connection.close();
      return;
    }
    if (got == raw::kWouldBlock)
      break;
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
    std::string head = connection.input.substr(0, end + 4);
    connection.input.erase(0, end + 4);
    connection.bodyToSkip = contentLength(head);
    {
      std::lock_guard lock(mutex_);
      heads_.push_back(std::move(head));
    }
    ++received_;
    if (next_ < replies_.size()) {
      connection.output += replies_[next_].bytes;
      connection.closeAfterOutput = replies_[next_].close;
      ++next_;
    } else {
      connection.closeAfterOutput = true;
    }
  }
  if (connection.fd != raw::kNoSocket)
    onWritable(connection);
}

void RawServer::onWritable(Connection &connection) {
  while (connection.written < connection.output.size()) {
    const long sent =
        raw::sendSome(connection.fd,
                      std::span(connection.output).subspan(connection.written));
    if (sent <= 0) {
      if (sent != raw::kWouldBlock)
        connection.close();
      return;
    }
    connection.written += static_cast<std::size_t>(sent);
  }
  // Both are reset together, so written never exceeds the size of output.
  connection.output.clear();
  connection.written = 0;
  if (connection.closeAfterOutput && !connection.finishing) {
    // FIN after the bytes, then wait for the client to close, so that the
    // reply is never cut by a reset.
    raw::shutdownSending(connection.fd);
    connection.finishing = true;
    connection.input.clear();
  }
}

} // namespace fotoloom::testing
