# The analysis of a 10,000-album list into the window's rows, the program's
# way beside the way before the rows went in batches.
add_executable(analysis_bench analysis_bench.cc)
target_link_libraries(analysis_bench PRIVATE fotoloom_service
  fotoloom_app_window)
