# The download benchmark: the program (its real window, offscreen) against
# wget2, curl and aria2c on four album shapes served by nginx. A script, run
# with
#   cmake --build BUILD --target service_download_bench
# or directly (scripts/bench download [shape...]).
add_custom_target(service_download_bench
  COMMAND python3 ${CMAKE_SOURCE_DIR}/bench/service_download_bench.py
          --build ${CMAKE_BINARY_DIR}
  DEPENDS fotoloom_demo_driver
  USES_TERMINAL
  VERBATIM)
