// What the WinHTTP sources share on Windows: sessions run asynchronously
// underneath, so that each blocking call of the layer waits for its
// completion in a wait that a stop interrupts, and a stopped thread never
// waits on the network (closing a request does not end a blocked
// synchronous receive everywhere).
#pragma once

#include <windows.h>

#include <winhttp.h>

namespace platform::http {

// Makes `session` asynchronous with the layer's status callback. False (the
// last error set) when that fails.
bool attachSession(HINTERNET session);

// Gives a new request of such a session the record that its completions
// fill. False (the last error set) when that fails.
bool attachRequest(HINTERNET request);

// Whether the end of the body that `request` reports now counts as its
// end: false for a TLS body framed by the connection's close alone, which
// WinHTTP ends alike whether or not the server said close_notify, so that a
// cut made anywhere on the way would pass for the whole body.
bool endIsTrusted(HINTERNET request);

} // namespace platform::http
