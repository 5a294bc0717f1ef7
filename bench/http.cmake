# Small HTTPS GETs: HttpRequest reused, HttpRequest per request, and curl.
add_executable(http_requests_bench http_requests_bench.cc)
target_link_libraries(http_requests_bench PRIVATE fotoloom_http fotoloom_testing)
