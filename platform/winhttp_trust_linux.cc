#include "platform/winhttp_trust_linux.h"

#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/no_destructor.h"
#include "platform/winhttp_tls_end_linux.h"

namespace platform::winhttp {
namespace {

struct StoreDeleter {
  void operator()(X509_STORE *store) const { X509_STORE_free(store); }
};
using StorePtr = std::unique_ptr<X509_STORE, StoreDeleter>;

// Where the authorities come from; the bundle's identity tells a replaced or
// rewritten file from the one loaded.
struct Source {
  std::string file;
  std::string folder;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long modifiedSeconds = 0;
  long modifiedNanoseconds = 0;

  bool operator==(const Source &) const = default;
};

struct CurlDefaults {
  std::string file;
  std::string folder;
};

// curl's built-in bundle and certificate folder: the system's store.
const CurlDefaults &curlDefaults() {
  static NoDestructor<CurlDefaults> defaults([] {
    CurlDefaults found;
    if (CURL *easy = curl_easy_init()) {
      char *text = nullptr;
      if (curl_easy_getinfo(easy, CURLINFO_CAINFO, &text) == CURLE_OK &&
          text != nullptr)
        found.file = text;
      text = nullptr;
      if (curl_easy_getinfo(easy, CURLINFO_CAPATH, &text) == CURLE_OK &&
          text != nullptr)
        found.folder = text;
      curl_easy_cleanup(easy);
    }
    return found;
  }());
  return *defaults;
}

Source currentSource() {
  Source source;
  if (const char *bundle = std::getenv("SSL_CERT_FILE");
      bundle != nullptr && *bundle != '\0') {
    source.file = bundle;
  } else {
    source.file = curlDefaults().file;
    source.folder = curlDefaults().folder;
  }
  struct stat info {};
  if (!source.file.empty() && ::stat(source.file.c_str(), &info) == 0) {
    source.device = info.st_dev;
    source.inode = info.st_ino;
    source.size = info.st_size;
    source.modifiedSeconds = info.st_mtim.tv_sec;
    source.modifiedNanoseconds = info.st_mtim.tv_nsec;
  }
  return source;
}

// Fails, as curl does, when the bundle or the folder cannot be used.
StorePtr load(const Source &source) {
  StorePtr store(X509_STORE_new());
  if (!store)
    return nullptr;
  if (!source.file.empty() &&
      X509_STORE_load_file(store.get(), source.file.c_str()) != 1)
    return nullptr;
  if (!source.folder.empty() &&
      X509_STORE_load_path(store.get(), source.folder.c_str()) != 1)
    return nullptr;
  // The flags curl sets on the store it builds itself.
  X509_STORE_set_flags(store.get(),
                       X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  return store;
}

class SharedTrust {
public:
  // The store for a new TLS context, with a reference for the caller; null
  // when the bundle cannot be read (tried again on the next call).
  X509_STORE *acquire() {
    Source source = currentSource();
    std::lock_guard lock(mutex_);
    if (!store_ || !(source == source_)) {
      StorePtr fresh = load(source);
      if (!fresh)
        return nullptr;
      // Contexts made from the old store keep their own references.
      store_ = std::move(fresh);
      source_ = std::move(source);
    }
    X509_STORE_up_ref(store_.get());
    return store_.get();
  }

private:
  std::mutex mutex_;
  Source source_;  // guarded by mutex_
  StorePtr store_; // guarded by mutex_
};

SharedTrust &sharedTrust() {
  static NoDestructor<SharedTrust> trust;
  return *trust;
}

CURLcode onTlsContext(CURL *, void *context, void *) {
  X509_STORE *store = sharedTrust().acquire();
  if (store == nullptr)
    return CURLE_SSL_CACERT_BADFILE;
  // Takes over the reference and frees curl's empty store.
  SSL_CTX_set_cert_store(static_cast<SSL_CTX *>(context), store);
  // curl asks OpenSSL to free a connection's record buffers whenever they
  // empty; kept, they cost no allocation (and no heap consolidation in
  // glibc) per response on a kept-alive connection.
  SSL_CTX_clear_mode(static_cast<SSL_CTX *>(context), SSL_MODE_RELEASE_BUFFERS);
  watchCloseNotify(context);
  return CURLE_OK;
}

// The context curl hands over is ours to change only when curl runs on the
// very OpenSSL this layer is linked with.
bool sameOpenSsl() {
  static const bool same = [] {
    const curl_version_info_data *info = curl_version_info(CURLVERSION_NOW);
    if (info == nullptr || info->ssl_version == nullptr)
      return false;
    const std::string_view curl = info->ssl_version;
    const std::string ours =
        std::string("OpenSSL/") + OpenSSL_version(OPENSSL_VERSION_STRING);
    return curl == ours;
  }();
  return same;
}

} // namespace

bool tlsEndsWatched() { return sameOpenSsl(); }

void prepareSharedTrust() {
  if (!sameOpenSsl())
    return;
  if (X509_STORE *store = sharedTrust().acquire())
    X509_STORE_free(store);
}

void useSharedTrust(CURL *easy) {
  if (sameOpenSsl() && curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION,
                                        static_cast<curl_ssl_ctx_callback>(
                                            &onTlsContext)) == CURLE_OK) {
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    return;
  }
  if (const char *bundle = std::getenv("SSL_CERT_FILE");
      bundle != nullptr && *bundle != '\0') {
    curl_easy_setopt(easy, CURLOPT_CAINFO, bundle);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  }
}

} // namespace platform::winhttp
