// Internal to the WinHTTP layer: the exchange of one request handle on
// libcurl, from sending to the last body byte, with the session's cookies and
// redirect following.
//
// The body streams: a read that finds nothing buffered lends its buffer to
// curl's write callback, so that the bytes are copied once, from curl
// straight into the reader's buffer; what does not fit there goes to a small
// buffer, and the transfer pauses when that is full; reading drains it and
// resumes. A redirect
// hop's body is drained and dropped. The thread that owns the request drives
// curl itself, inside send, receive, queryAvailable and read.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/curl_carrier_linux.h"
#include "platform/winhttp_objects_linux.h"

namespace platform::winhttp {

class Transfer {
public:
  explicit Transfer(Request &request) : request_(request) {}
  ~Transfer();
  Transfer(const Transfer &) = delete;
  Transfer &operator=(const Transfer &) = delete;

  // Starts the exchange anew and drives it until the request has gone out.
  // False with SetLastError (WinHTTP codes) on failure.
  bool send(std::vector<std::uint8_t> body);
  // Drives until the final response's headers are in, following redirects.
  bool receive();
  bool sent() const { return state_ != State::idle; }
  bool received() const { return state_ == State::received; }
  // The final response's status line and header lines, without line ends.
  const std::vector<std::string> &headerLines() const { return lines_; }
  // Waits for body bytes or the end; `available` 0 means the end.
  bool queryAvailable(DWORD &available);
  // Copies up to `size` body bytes, waiting for some when none is buffered;
  // `read` 0 means the end.
  bool read(std::uint8_t *buffer, DWORD size, DWORD &read);

private:
  using Clock = std::chrono::steady_clock;
  enum class State { idle, sending, sent, received, failed };
  struct Hop {
    std::string url;
    std::string host;
    long port = 0;
    bool secure = false;
    std::string verb;
    bool withBody = false;
  };
  struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
  };

  template <class Ready> bool drive(const Ready &ready);
  bool startHop();
  void finishHop(CURLcode result);
  bool bodyAsDeclared() const;
  bool endedUncleanly(CURLcode result) const;
  void abortHop();
  bool fail(DWORD error);
  void resetHop();
  void onHopHeaders();
  bool planRedirect(std::string_view location);
  bool sameOriginAsFirst() const;
  std::size_t unread() const { return data_.size() - offset_; }
  // What the body buffer reserves for the final response.
  std::size_t stagingBytes() const;
  bool finalEnded() const { return hopFinished_ && !following_; }

  static std::size_t onHeader(char *data, std::size_t size, std::size_t count,
                              void *self);
  static std::size_t onBody(char *data, std::size_t size, std::size_t count,
                            void *self);
  static int onProgress(void *self, curl_off_t downloadTotal,
                        curl_off_t downloaded, curl_off_t uploadTotal,
                        curl_off_t uploaded);
  static int onPrerequest(void *self, char *primaryIp, char *localIp,
                          int primaryPort, int localPort);

  Request &request_;
  State state_ = State::idle;
  std::vector<std::uint8_t> body_;
  Hop first_;
  Hop hop_;
  Hop next_;
  DWORD hops_ = 0;
  DWORD maxRedirects_ = 10;
  Timeouts timeouts_;

  std::unique_ptr<Carrier> carrier_;
  std::unique_ptr<curl_slist, SlistDeleter> headerList_;

  // The current hop, written by curl's callbacks on the owning thread.
  std::vector<std::string> lines_;
  int status_ = 0;
  bool hopHeadersDone_ = false;
  bool finalHeaders_ = false;
  bool following_ = false;
  bool redirectFailed_ = false;
  bool prerequestDone_ = false;
  bool hopFinished_ = false;
  CURLcode hopResult_ = CURLE_OK;
  bool paused_ = false;
  curl_off_t uploaded_ = 0;
  unsigned long long finalBodyBytes_ = 0; // of the final response
  Clock::time_point lastActivity_;

  std::vector<std::uint8_t> data_; // body bytes not read yet from offset_
  std::size_t offset_ = 0;
  // The reader's buffer while a read waits on an empty data_.
  std::uint8_t *direct_ = nullptr;
  std::size_t directSize_ = 0;
  std::size_t directFilled_ = 0;
};

} // namespace platform::winhttp
