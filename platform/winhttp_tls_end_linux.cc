/*
 * Keeps two thread-local values: the connection being watched and whether its close_notify has
 * come. OpenSSL calls onMessage for the protocol messages of a hooked context, and it sets the
 * flag for the watched connection alone. awaitCloseNotify clears the flag, so it has to run before
 * the alert can arrive.
 */
#include "platform/winhttp_tls_end_linux.h"

#include <openssl/ssl.h>

namespace platform::winhttp {
namespace {

thread_local const SSL *watched = nullptr;
thread_local bool received = false;

void onMessage(int written, int, int contentType, const void *bytes,
               std::size_t length, SSL *connection, void *) {
  const auto *alert = static_cast<const unsigned char *>(bytes);
  // An alert is two bytes, the level and then the description, hence alert[1]; `written` is 0 for
  // what was received.
  if (connection == watched && written == 0 && contentType == SSL3_RT_ALERT &&
      length >= 2 && alert[1] == SSL_AD_CLOSE_NOTIFY)
    received = true;
}

} // namespace

void watchCloseNotify(void *sslContext) {
  SSL_CTX_set_msg_callback(static_cast<SSL_CTX *>(sslContext), &onMessage);
}

void awaitCloseNotify(CURL *easy) {
  curl_tlssessioninfo *info = nullptr;
  watched = nullptr;
  received = false;
  if (curl_easy_getinfo(easy, CURLINFO_TLS_SSL_PTR, &info) == CURLE_OK &&
      info != nullptr && info->backend == CURLSSLBACKEND_OPENSSL)
    watched = static_cast<const SSL *>(info->internals);
}

bool closeNotifyReceived() { return watched != nullptr && received; }

} // namespace platform::winhttp
