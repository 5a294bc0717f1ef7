# JSON benchmarks: JsonDocument beside RapidJSON and nlohmann::json on the
# standard documents in bench/data.
find_package(RapidJSON REQUIRED)
find_package(nlohmann_json REQUIRED)

foreach(bench json_parse_bench json_serialize_bench)
  add_executable(${bench} ${bench}.cc json_bench_support.cc)
  target_link_libraries(${bench} PRIVATE fotoloom_json nlohmann_json::nlohmann_json
    benchmark::benchmark)
  target_include_directories(${bench} PRIVATE ${RapidJSON_INCLUDE_DIRS} ${RAPIDJSON_INCLUDE_DIRS})
  target_compile_definitions(${bench} PRIVATE
    FOTOLOOM_BENCH_DATA_DIR_DEFAULT="${CMAKE_CURRENT_SOURCE_DIR}/data")
endforeach()
