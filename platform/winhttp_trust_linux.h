// Internal to the WinHTTP layer: the certificate authorities that TLS
// connections check their servers against, loaded once for the process.
//
// curl loads its CA bundle into every new connection's TLS context (at best
// once per multi handle, and each carrier has its own); with OpenSSL 3 a
// system bundle of some 150 certificates takes tens of milliseconds, which
// every worker's first request would wait for. With the OpenSSL backend,
// curl is given no bundle of its own and each new TLS context gets the one
// shared store instead. The store follows SSL_CERT_FILE (a bundle used
// instead of the system's, as OpenSSL does) and is loaded anew when that
// variable or the file changes. Certificates are checked exactly as before.
//
// Any thread.
#pragma once

#include <curl/curl.h>

namespace platform::winhttp {

// Sets how `easy` (freshly reset) checks server certificates: the shared
// store with OpenSSL, else curl's own loading of SSL_CERT_FILE or the
// system's bundle. A bundle that cannot be read fails the TLS handshake
// (CURLE_SSL_CACERT_BADFILE).
void useSharedTrust(CURL *easy);

// Loads the shared store now, if it is not loaded yet, so that the first
// handshake does not wait for it.
void prepareSharedTrust();

// Whether the TLS contexts of easy handles set up by useSharedTrust count
// their close_notify alerts (watchCloseNotify): only with the OpenSSL this
// layer is linked with.
bool tlsEndsWatched();

} // namespace platform::winhttp
