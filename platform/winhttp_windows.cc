// The char16_t forms of WinHTTP's text calls and its blocking calls as
// interruption points of the cooperative stop.
#include <mutex>
#include <unordered_set>

#include "platform/kernel.h"
#include "platform/thread_stop_windows.h"
#include "platform/winhttp.h"

namespace platform {
namespace {

LPCWSTR wide(const char16_t *text) { return reinterpret_cast<LPCWSTR>(text); }

// Request handles that a stop closed while their owner was blocked on them.
// The owner closes each once more as it unwinds; that close is absorbed
// here, so the handle value, which WinHTTP may hand out again, is never
// closed twice.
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
  static ClosedByStop instance;
  return instance;
}

// Called by TerminateThread on the stopping thread's behalf.
void cancelTransfer(void *request) {
  closedByStop().add(static_cast<HINTERNET>(request));
  ::WinHttpCloseHandle(static_cast<HINTERNET>(request));
}

// Runs one blocking call on `request` so that a stop can abort it; a
// stopped thread unwinds before the call and after it fails.
template <typename Call> BOOL cancellable(HINTERNET request, Call call) {
  interruptionPoint();
  BOOL done = FALSE;
  {
    const kernel::CancellableCall registration(cancelTransfer, request);
    done = call();
  }
  if (!done) {
    const DWORD error = GetLastError();
    interruptionPoint();
    SetLastError(error);
  }
  return done;
}

} // namespace

HINTERNET WinHttpOpen(const char16_t *agent, DWORD accessType,
                      const char16_t *proxyName, const char16_t *proxyBypass,
                      DWORD flags) {
  return ::WinHttpOpen(wide(agent), accessType, wide(proxyName),
                       wide(proxyBypass), flags);
}

BOOL WinHttpCrackUrl(const char16_t *url, DWORD urlLength, DWORD flags,
                     URL_COMPONENTS *components) {
  if (components == nullptr || components->dwStructSize != sizeof *components) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Field by field through the system's record, so that no pointer of one
  // type is written through the other.
  ::URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  const auto in = [](char16_t *text) { return reinterpret_cast<LPWSTR>(text); };
  const auto out = [](LPWSTR text) {
    return reinterpret_cast<char16_t *>(text);
  };
  parts.lpszScheme = in(components->lpszScheme);
  parts.dwSchemeLength = components->dwSchemeLength;
  parts.lpszHostName = in(components->lpszHostName);
  parts.dwHostNameLength = components->dwHostNameLength;
  parts.lpszUserName = in(components->lpszUserName);
  parts.dwUserNameLength = components->dwUserNameLength;
  parts.lpszPassword = in(components->lpszPassword);
  parts.dwPasswordLength = components->dwPasswordLength;
  parts.lpszUrlPath = in(components->lpszUrlPath);
  parts.dwUrlPathLength = components->dwUrlPathLength;
  parts.lpszExtraInfo = in(components->lpszExtraInfo);
  parts.dwExtraInfoLength = components->dwExtraInfoLength;
  const BOOL cracked = ::WinHttpCrackUrl(wide(url), urlLength, flags, &parts);
  components->lpszScheme = out(parts.lpszScheme);
  components->dwSchemeLength = parts.dwSchemeLength;
  components->nScheme = parts.nScheme;
  components->lpszHostName = out(parts.lpszHostName);
  components->dwHostNameLength = parts.dwHostNameLength;
  components->nPort = parts.nPort;
  components->lpszUserName = out(parts.lpszUserName);
  components->dwUserNameLength = parts.dwUserNameLength;
  components->lpszPassword = out(parts.lpszPassword);
  components->dwPasswordLength = parts.dwPasswordLength;
  components->lpszUrlPath = out(parts.lpszUrlPath);
  components->dwUrlPathLength = parts.dwUrlPathLength;
  components->lpszExtraInfo = out(parts.lpszExtraInfo);
  components->dwExtraInfoLength = parts.dwExtraInfoLength;
  return cracked;
}

HINTERNET WinHttpConnect(HINTERNET session, const char16_t *serverName,
                         INTERNET_PORT serverPort, DWORD reserved) {
  return ::WinHttpConnect(session, wide(serverName), serverPort, reserved);
}

HINTERNET WinHttpOpenRequest(HINTERNET connection, const char16_t *verb,
                             const char16_t *objectName,
                             const char16_t *version, const char16_t *referrer,
                             const char16_t **acceptTypes, DWORD flags) {
  return ::WinHttpOpenRequest(connection, wide(verb), wide(objectName),
                              wide(version), wide(referrer),
                              reinterpret_cast<LPCWSTR *>(acceptTypes), flags);
}

BOOL WinHttpAddRequestHeaders(HINTERNET request, const char16_t *headers,
                              DWORD headersLength, DWORD modifiers) {
  return ::WinHttpAddRequestHeaders(request, wide(headers), headersLength,
                                    modifiers);
}

BOOL WinHttpSetCredentials(HINTERNET request, DWORD authTargets,
                           DWORD authScheme, const char16_t *userName,
                           const char16_t *password, LPVOID authParams) {
  return ::WinHttpSetCredentials(request, authTargets, authScheme,
                                 wide(userName), wide(password), authParams);
}

BOOL WinHttpSendRequest(HINTERNET request, const char16_t *headers,
                        DWORD headersLength, LPVOID optional,
                        DWORD optionalLength, DWORD totalLength,
                        DWORD_PTR context) {
  return cancellable(request, [&] {
    return ::WinHttpSendRequest(request, wide(headers), headersLength, optional,
                                optionalLength, totalLength, context);
  });
}

BOOL WinHttpReceiveResponse(HINTERNET request, LPVOID reserved) {
  return cancellable(
      request, [&] { return ::WinHttpReceiveResponse(request, reserved); });
}

BOOL WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel,
                         const char16_t *name, LPVOID buffer,
                         LPDWORD bufferLength, LPDWORD index) {
  return ::WinHttpQueryHeaders(request, infoLevel, wide(name), buffer,
                               bufferLength, index);
}

BOOL WinHttpQueryDataAvailable(HINTERNET request,
                               LPDWORD numberOfBytesAvailable) {
  return cancellable(request, [&] {
    return ::WinHttpQueryDataAvailable(request, numberOfBytesAvailable);
  });
}

BOOL WinHttpReadData(HINTERNET request, LPVOID buffer,
                     DWORD numberOfBytesToRead, LPDWORD numberOfBytesRead) {
  return cancellable(request, [&] {
    return ::WinHttpReadData(request, buffer, numberOfBytesToRead,
                             numberOfBytesRead);
  });
}

BOOL WinHttpCloseHandle(HINTERNET handle) {
  if (handle != nullptr && closedByStop().take(handle))
    return TRUE;
  return ::WinHttpCloseHandle(handle);
}

} // namespace platform
