# The WinHTTP layer on libcurl and the WinINet cookie store; on Windows the
# real ones, with the layer's wide-text and cooperative-stop forms in front.
if(WIN32)
  add_library(fotoloom_platform_http
    winhttp_blocking_windows.cc
    winhttp_body_end_windows.cc
    winhttp_windows.cc
    wininet_cookies_windows.cc)
  target_link_libraries(fotoloom_platform_http
    PUBLIC fotoloom_platform_base fotoloom_platform_kernel fotoloom_platform_text
    PRIVATE winhttp wininet)
else()
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED)
  # The public-suffix list for the cookie store: libpsl's built-in one.
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBPSL REQUIRED IMPORTED_TARGET libpsl)

  add_library(fotoloom_platform_http
    cookie_jar_linux.cc
    curl_carrier_linux.cc
    http_versions_linux.cc
    wininet_cookies_linux.cc
    winhttp_headers_linux.cc
    winhttp_request_linux.cc
    winhttp_session_linux.cc
    winhttp_tls_end_linux.cc
    winhttp_transfer_linux.cc
    winhttp_trust_linux.cc
    winhttp_url_linux.cc)
  target_link_libraries(fotoloom_platform_http
    PUBLIC fotoloom_platform_base fotoloom_platform_kernel fotoloom_platform_text
    PRIVATE CURL::libcurl OpenSSL::SSL OpenSSL::Crypto PkgConfig::LIBPSL)
endif()

# The Linux layer's WinHttpCrackUrl; Wine's reads "[::1]:8080", "h?q",
# blanks in hosts and fragments otherwise.
fotoloom_test(winhttp_url_test
  SOURCES winhttp_url_test.cc
  LIBS fotoloom_platform_http
  LABELS http
  LINUX_ONLY)

# The Linux layer's cookie store behind InternetSetCookieA; Windows has
# WinINet's.
fotoloom_test(cookie_jar_test
  SOURCES cookie_jar_test.cc
  LIBS fotoloom_platform_http
  LABELS http concurrency
  LINUX_ONLY)

# The Linux layer's WinHTTP over curl: its error codes (12030, 12175), its
# connection cache, its carrier's details.
fotoloom_test(winhttp_test
  SOURCES winhttp_test.cc
  LIBS fotoloom_platform_http fotoloom_testing
  LABELS http
  TIMEOUT 120
  LINUX_ONLY)

# Trust through SSL_CERT_FILE is the Linux layer's; Windows trusts its Root
# store.
fotoloom_test(winhttp_trust_test
  SOURCES winhttp_trust_test.cc
  LIBS fotoloom_platform_http fotoloom_testing
  LABELS http concurrency
  LINUX_ONLY)
