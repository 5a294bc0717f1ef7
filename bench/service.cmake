# The service benchmarks, scripts run on a private session bus with a
# keyring (the command line keeps its session there):
#   cmake --build BUILD --target service_download_bench
# the command line against wget2, curl and aria2c (scripts/bench download),
# and scripts/bench service for the rerun against the first run and the
# first run against the program before the resilient download.
add_custom_target(service_download_bench
  COMMAND ${CMAKE_SOURCE_DIR}/testing/with_secret_service.sh
          python3 ${CMAKE_SOURCE_DIR}/bench/service_download_bench.py
          --build ${CMAKE_BINARY_DIR}
  DEPENDS fotoloom-cli
  USES_TERMINAL
  VERBATIM)

# The share of the photos' SHA-256 in a download's CPU time, in-process
# against the demo service: scripts/bench hash.
add_executable(hash_share_bench hash_share_bench.cc)
target_link_libraries(hash_share_bench PRIVATE fotoloom_service
  fotoloom_testing fotoloom_platform_digest)
