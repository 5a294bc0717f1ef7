// Internal to the WinHTTP layer: whether a TLS connection ended what it
// carried with close_notify. curl takes a TLS connection that simply closes
// as the end of a body framed by the close, so a cut made anywhere on the
// way would pass for a whole body; the layer watches the close_notify
// alerts that OpenSSL receives instead.
//
// The watch is per thread: curl reads a transfer's connection on the thread
// that drives the transfer, which watches that connection alone (alerts
// that other connections of the thread receive, such as an idle one that
// curl closes meanwhile, do not count).
#pragma once

#include <curl/curl.h>

namespace platform::winhttp {

// Makes the connections of `sslContext` (an OpenSSL SSL_CTX that curl hands
// to its context callback) report the close_notify alerts they receive.
void watchCloseNotify(void *sslContext);

// Watches the TLS connection that carries the current transfer of `easy`
// on the calling thread, from now on; nothing when it has none.
void awaitCloseNotify(CURL *easy);

// Whether the watched connection received close_notify since.
bool closeNotifyReceived();

} // namespace platform::winhttp
