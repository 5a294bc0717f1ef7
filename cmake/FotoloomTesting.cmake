# fotoloom_test(<name> SOURCES <files...> [LIBS <targets...>]
#               [LABELS <labels...>] [ENVIRONMENT <VAR=value...>] [TIMEOUT <s>])
#
# One GoogleTest executable registered as one CTest test. Labels name the
# issue area (foundation, http, json, service) and "concurrency" for the
# tests that also run under ThreadSanitizer. When FOTOLOOM_TEST_LABEL is set,
# tests without that label are not even built.
function(fotoloom_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  if(FOTOLOOM_TEST_LABEL AND NOT FOTOLOOM_TEST_LABEL IN_LIST T_LABELS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "FOTOLOOM_TEST_DATA_DIR=${FOTOLOOM_TEST_DATA_DIR};FOTOLOOM_SOURCE_DIR=${CMAKE_SOURCE_DIR};${T_ENVIRONMENT}")
endfunction()
