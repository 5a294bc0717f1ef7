// WinHTTP's blocking calls over asynchronous sessions: each call starts the
// operation and waits for its completion with the layer's interruptible
// wait, so that a stop unwinds the waiting thread at once; the stop closes
// the request, which cancels the operation.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/kernel.h"
#include "platform/no_destructor.h"
#include "platform/thread_stop_windows.h"
#include "platform/winhttp.h"
#include "platform/winhttp_requests_windows.h"

namespace platform::http {
namespace {

// What the status callback hands to the thread that waits for an operation
// of one request. It lives until WinHTTP says the handle is closing, so that
// a completion after a stop still finds it; the bytes of a pending read or
// send are therefore kept here, not in the caller's buffers.
//
// Threads: the waiting thread writes the buffers before it starts an
// operation and reads the results after `done` is set; WinHTTP's threads
// write the results and the read buffer in between.
struct RequestState {
  RequestState() : done(::CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
  ~RequestState() {
    if (done != nullptr)
      ::CloseHandle(done);
  }
  RequestState(const RequestState &) = delete;
  RequestState &operator=(const RequestState &) = delete;

  HANDLE done; // auto-reset: set on completion and on progress
  std::atomic<bool> completed{false}; // the current operation's
  // The completion the pending operation ends with. WinHTTP also reports
  // steps of its own (Wine resends a redirected request and reports that
  // send), which must neither end the wait nor linger for the next one.
  std::atomic<DWORD> awaited{0};
  DWORD error = ERROR_SUCCESS;
  DWORD bytes = 0;
  // When the request's bytes went out (0: not yet); Wine completes a send
  // only once the reply begins, so from then on the receive time-out counts.
  std::atomic<ULONGLONG> sentAt{0};
  std::vector<std::uint8_t> readBuffer;
  std::vector<std::uint8_t> sendBuffer;
};

// The records of the requests opened here, by handle. WinHTTP reports a
// closed handle's end later, on a thread of its own, and may hand out the
// same handle value to a new request in between: a record lives until its
// own request's end is reported, and that report forgets only its own.
//
// Threads: any thread may call every member at once (WinHTTP's threads
// remove records).
class Requests {
public:
  void add(HINTERNET request, std::shared_ptr<RequestState> state) {
    std::lock_guard lock(mutex_);
    current_[request] = state.get();
    kept_[state.get()] = std::move(state);
  }
  std::shared_ptr<RequestState> find(HINTERNET request) {
    std::lock_guard lock(mutex_);
    const auto found = current_.find(request);
    return found == current_.end() ? nullptr : kept_.at(found->second);
  }
  // The request `request` whose record is `state` has ended.
  void remove(HINTERNET request, const RequestState *state) {
    std::shared_ptr<RequestState> last;
    std::lock_guard lock(mutex_);
    const auto found = current_.find(request);
    if (found != current_.end() && found->second == state)
      current_.erase(found);
    const auto kept = kept_.find(state);
    if (kept != kept_.end()) {
      last = std::move(kept->second);
      kept_.erase(kept);
    }
  }

private:
  std::mutex mutex_;
  // guarded by mutex_: the record of each open handle value, and every
  // record whose request has not ended yet
  std::unordered_map<HINTERNET, const RequestState *> current_;
  std::unordered_map<const RequestState *, std::shared_ptr<RequestState>> kept_;
};

// Never destroyed: WinHTTP's threads may still call back while the process
// exits.
Requests &requests() {
  static NoDestructor<Requests> instance;
  return *instance;
}

// Request handles that a stop closed while their owner was blocked on them.
// The owner closes each once more as it unwinds; that close is absorbed
// here, so the handle value, which WinHTTP may hand out again, is never
// closed twice.
//
// Threads: any thread may call every member at once.
class ClosedByStop {
public:
  void add(HINTERNET handle) {
    std::lock_guard lock(mutex_);
    handles_.insert(handle);
  }
  bool take(HINTERNET handle) {
    std::lock_guard lock(mutex_);
    return handles_.erase(handle) != 0;
  }

private:
  std::mutex mutex_;
  std::unordered_set<HINTERNET> handles_; // guarded by mutex_
};

ClosedByStop &closedByStop() {
  static NoDestructor<ClosedByStop> instance;
  return *instance;
}

void finish(RequestState &state, DWORD status, DWORD error, DWORD bytes) {
  if (status != WINHTTP_CALLBACK_STATUS_REQUEST_ERROR &&
      status != state.awaited.load())
    return;
  state.error = error;
  state.bytes = bytes;
  state.completed = true;
  ::SetEvent(state.done);
}

void CALLBACK statusCallback(HINTERNET handle, DWORD_PTR context, DWORD status,
                             LPVOID information, DWORD length) {
  auto *state = reinterpret_cast<RequestState *>(context);
  if (state == nullptr)
    return; // a session or connection
  switch (status) {
  case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
  case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
    finish(*state, status, ERROR_SUCCESS, 0);
    break;
  case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
    finish(*state, status, ERROR_SUCCESS,
           *static_cast<const DWORD *>(information));
    break;
  case WINHTTP_CALLBACK_STATUS_REQUEST_SENT:
    // Wakes the sender, whose deadline moves.
    state->sentAt = std::max<ULONGLONG>(::GetTickCount64(), 1);
    ::SetEvent(state->done);
    break;
  case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
    finish(*state, status, ERROR_SUCCESS, length);
    break;
  case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
    finish(*state, status,
           static_cast<const WINHTTP_ASYNC_RESULT *>(information)->dwError, 0);
    break;
  case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
    requests().remove(handle, state);
    break;
  default:
    break;
  }
}

// Called by TerminateThread on the stopping thread's behalf.
void cancelTransfer(void *request) {
  closedByStop().add(static_cast<HINTERNET>(request));
  ::WinHttpCloseHandle(static_cast<HINTERNET>(request));
}

// No deadline.
constexpr ULONGLONG kNever = ~ULONGLONG{0};

// The sum of the request's time-outs `options` in milliseconds plus a
// margin, kNever when one of them is none (0 or -1 mean none to WinHTTP).
// The layer gives up on an operation itself a little past the time-outs
// that WinHTTP normally applies first (Wine's do not always fire).
ULONGLONG limitOf(HINTERNET request, std::initializer_list<DWORD> options) {
  constexpr ULONGLONG kMarginMs = 500;
  ULONGLONG total = kMarginMs;
  for (const DWORD option : options) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (!::WinHttpQueryOption(request, option, &value, &size) || value == 0 ||
        value == INFINITE)
      return kNever;
    total += value;
  }
  return total;
}

ULONGLONG after(ULONGLONG start, ULONGLONG limit) {
  return limit == kNever ? kNever : start + limit;
}

// Starts one operation on `request` with `start` and waits for its
// completion until the tick `deadline(state)` (asked again when it passes,
// as progress may move it); a stopped thread unwinds before it starts and
// while it waits. The request's record when the operation succeeded (its
// byte count in `bytes`); null with the last error set otherwise. An
// operation that outlasts its deadline is cancelled by closing the
// request, as a stop does, and fails with ERROR_WINHTTP_TIMEOUT.
template <typename Start, typename Deadline>
std::shared_ptr<RequestState> complete(HINTERNET request, DWORD awaited,
                                       Deadline deadline, Start start) {
  interruptionPoint();
  std::shared_ptr<RequestState> state = requests().find(request);
  if (!state) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  kernel::CancellableCall registration(cancelTransfer, request);
  state->completed = false;
  state->awaited = awaited;
  if (!start(*state))
    return nullptr;
  DWORD waited = WAIT_TIMEOUT;
  for (;;) {
    const ULONGLONG until = deadline(*state);
    const ULONGLONG now = ::GetTickCount64();
    if (until != kNever && until <= now)
      break;
    const DWORD slice =
        until == kNever ? INFINITE
                        : static_cast<DWORD>(
                              std::min<ULONGLONG>(until - now, INFINITE - 1));
    waited = WaitForSingleObject(state->done, slice);
    if (waited == WAIT_OBJECT_0 && !state->completed)
      continue; // progress only
    if (waited != WAIT_TIMEOUT)
      break;
  }
  if (waited == WAIT_TIMEOUT) {
    registration.cancelNow();
    SetLastError(ERROR_WINHTTP_TIMEOUT);
    return nullptr;
  }
  if (waited != WAIT_OBJECT_0) {
    SetLastError(ERROR_WINHTTP_OPERATION_CANCELLED);
    return nullptr;
  }
  if (state->error != ERROR_SUCCESS) {
    SetLastError(state->error);
    return nullptr;
  }
  return state;
}

// The deadline of a receiving operation that begins now.
auto receiveDeadline(HINTERNET request) {
  const ULONGLONG until = after(
      ::GetTickCount64(), limitOf(request, {WINHTTP_OPTION_RECEIVE_TIMEOUT}));
  return [until](const RequestState &) { return until; };
}

} // namespace

bool attachSession(HINTERNET session) {
  // A notification's flag is its status value.
  return ::WinHttpSetStatusCallback(session, statusCallback,
                                    WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                        WINHTTP_CALLBACK_FLAG_HANDLES |
                                        WINHTTP_CALLBACK_STATUS_REQUEST_SENT,
                                    0) != WINHTTP_INVALID_STATUS_CALLBACK;
}

bool attachRequest(HINTERNET request) {
  auto state = std::make_shared<RequestState>();
  if (state->done == nullptr)
    return false;
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(state.get());
  if (!::WinHttpSetOption(request, WINHTTP_OPTION_CONTEXT_VALUE, &context,
                          sizeof context))
    return false;
  requests().add(request, std::move(state));
  return true;
}

} // namespace platform::http

namespace platform {

using http::RequestState;

BOOL WinHttpSendRequest(HINTERNET request, const char16_t *headers,
                        DWORD headersLength, LPVOID optional,
                        DWORD optionalLength, DWORD totalLength, DWORD_PTR) {
  const ULONGLONG begun = ::GetTickCount64();
  const ULONGLONG sendLimit = http::limitOf(
      request, {WINHTTP_OPTION_RESOLVE_TIMEOUT, WINHTTP_OPTION_CONNECT_TIMEOUT,
                WINHTTP_OPTION_SEND_TIMEOUT});
  const ULONGLONG receiveLimit =
      http::limitOf(request, {WINHTTP_OPTION_RECEIVE_TIMEOUT});
  const auto deadline = [&](const RequestState &state) {
    const ULONGLONG sent = state.sentAt;
    return sent != 0 ? http::after(sent, receiveLimit)
                     : http::after(begun, sendLimit);
  };
  return http::complete(
             request, WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, deadline,
             [&](RequestState &state) {
               state.sentAt = 0;
               const auto *body = static_cast<const std::uint8_t *>(optional);
               state.sendBuffer.assign(
                   body, body == nullptr ? body : body + optionalLength);
               return ::WinHttpSendRequest(
                          request, reinterpret_cast<LPCWSTR>(headers),
                          headersLength,
                          state.sendBuffer.empty() ? WINHTTP_NO_REQUEST_DATA
                                                   : state.sendBuffer.data(),
                          static_cast<DWORD>(state.sendBuffer.size()),
                          totalLength,
                          reinterpret_cast<DWORD_PTR>(&state)) != 0;
             }) != nullptr;
}

BOOL WinHttpReceiveResponse(HINTERNET request, LPVOID reserved) {
  return http::complete(request, WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE,
                        http::receiveDeadline(request), [&](RequestState &) {
                          return ::WinHttpReceiveResponse(request, reserved) !=
                                 0;
                        }) != nullptr;
}

BOOL WinHttpQueryDataAvailable(HINTERNET request,
                               LPDWORD numberOfBytesAvailable) {
  const auto state = http::complete(
      request, WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE,
      http::receiveDeadline(request), [&](RequestState &) {
        return ::WinHttpQueryDataAvailable(request, nullptr) != 0;
      });
  if (!state)
    return FALSE;
  if (state->bytes == 0 && !http::endIsTrusted(request)) {
    SetLastError(ERROR_WINHTTP_CONNECTION_ERROR);
    return FALSE;
  }
  if (numberOfBytesAvailable != nullptr)
    *numberOfBytesAvailable = state->bytes;
  return TRUE;
}

BOOL WinHttpReadData(HINTERNET request, LPVOID buffer,
                     DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead) {
  const auto state = http::complete(
      request, WINHTTP_CALLBACK_STATUS_READ_COMPLETE,
      http::receiveDeadline(request), [&](RequestState &current) {
        current.readBuffer.resize(numberOfBytesToRead);
        return ::WinHttpReadData(request, current.readBuffer.data(),
                                 numberOfBytesToRead, nullptr) != 0;
      });
  if (!state)
    return FALSE;
  if (state->bytes == 0 && numberOfBytesToRead > 0 &&
      !http::endIsTrusted(request)) {
    SetLastError(ERROR_WINHTTP_CONNECTION_ERROR);
    return FALSE;
  }
  const DWORD read = std::min(state->bytes, numberOfBytesToRead);
  if (read > 0)
    std::memcpy(buffer, state->readBuffer.data(), read);
  if (numberOfBytesRead != nullptr)
    *numberOfBytesRead = read;
  return TRUE;
}

BOOL WinHttpCloseHandle(HINTERNET handle) {
  if (handle != nullptr && http::closedByStop().take(handle))
    return TRUE;
  return ::WinHttpCloseHandle(handle);
}

} // namespace platform
