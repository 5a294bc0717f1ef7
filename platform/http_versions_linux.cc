/*
 * Builds one line of text with the libcurl and OpenSSL versions, asked of the libraries at run
 * time.
 */
#include <curl/curl.h>
#include <openssl/crypto.h>

#include "platform/library_versions.h"

namespace platform {

std::string httpLibraryVersions() {
  const curl_version_info_data *curl = curl_version_info(CURLVERSION_NOW);
  return std::string("libcurl ") + (curl != nullptr ? curl->version : "?") +
         ", " + OpenSSL_version(OPENSSL_VERSION);
}

} // namespace platform
