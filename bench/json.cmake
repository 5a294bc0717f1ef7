# The JSON benchmark: JsonDocument beside RapidJSON, nlohmann::json and
# simdjson on the standard documents in bench/data and a generated listing.
find_package(RapidJSON REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(simdjson REQUIRED)

add_executable(json_bench json_bench.cc album_listing.cc)
target_link_libraries(json_bench PRIVATE fotoloom_json
  nlohmann_json::nlohmann_json simdjson::simdjson)
target_include_directories(json_bench PRIVATE ${RapidJSON_INCLUDE_DIRS} ${RAPIDJSON_INCLUDE_DIRS})
target_compile_definitions(json_bench PRIVATE
  FOTOLOOM_BENCH_DATA_DIR_DEFAULT="${CMAKE_CURRENT_SOURCE_DIR}/data")
