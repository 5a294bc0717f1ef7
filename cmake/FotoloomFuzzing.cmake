# fotoloom_fuzz(<name> SOURCES <files...> LIBS <targets...>
#               LABELS <labels...> [CORPUS <folders...>]
#               [OPTIONS <libFuzzer flags...>] [SECONDS <s>] [LOOPBACK_ONLY])
#
# One libFuzzer executable registered as one CTest test that fuzzes for
# SECONDS (30) and fails on the first crash, sanitizer report, leak or
# input slower than -timeout. Built only with FOTOLOOM_FUZZ, where every
# library is compiled with the fuzzer's coverage and the sanitizers (the
# top-level CMakeLists.txt): SOURCES hold the harness alone, LIBS the
# ordinary libraries it calls. The labels are "fuzz" and LABELS (the area).
#
# New inputs go to <build folder>/<name>_corpus, read first; the CORPUS
# folders (committed seeds, shared data) are read in place, never written.
# OPTIONS come after the defaults (-timeout=20 -rss_limit_mb=2048) and win.
# LOOPBACK_ONLY runs the target in a network namespace of its own whose
# only device is loopback, for harnesses that open sockets: nothing they
# make the code under test do can reach another machine.
function(fotoloom_fuzz name)
  cmake_parse_arguments(F "LOOPBACK_ONLY" "SECONDS"
                        "SOURCES;LIBS;LABELS;CORPUS;OPTIONS" ${ARGN})
  if(NOT FOTOLOOM_FUZZ)
    return()
  endif()
  set(labels fuzz ${F_LABELS})
  if(FOTOLOOM_TEST_LABEL AND NOT FOTOLOOM_TEST_LABEL IN_LIST labels)
    return()
  endif()
  if(NOT F_SECONDS)
    set(F_SECONDS 30)
  endif()
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)

  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  file(MAKE_DIRECTORY ${work})
  set(command $<TARGET_FILE:${name}>)
  if(F_LOOPBACK_ONLY)
    set(command sh ${FOTOLOOM_LOOPBACK_ONLY} ${command})
  endif()
  add_test(NAME ${name}
    COMMAND ${command} -max_total_time=${F_SECONDS} -timeout=20
      -rss_limit_mb=2048 ${F_OPTIONS} ${work} ${F_CORPUS})
  math(EXPR limit "${F_SECONDS} + 150")
  set_tests_properties(${name} PROPERTIES
    LABELS "${labels}"
    TIMEOUT ${limit})
endfunction()

set(FOTOLOOM_LOOPBACK_ONLY ${CMAKE_CURRENT_LIST_DIR}/loopback_only.sh)

# fotoloom_fuzz_check_libraries()
#
# Registers a test that every static library of the build carries the
# fuzzer's coverage and AddressSanitizer, so that no library slips out of the
# fuzz targets' sight. Called once, after all layers are added.
function(fotoloom_fuzz_check_libraries)
  set(labels fuzz foundation)
  if(NOT FOTOLOOM_FUZZ OR
     (FOTOLOOM_TEST_LABEL AND NOT FOTOLOOM_TEST_LABEL IN_LIST labels))
    return()
  endif()
  set(files)
  set(folders ${CMAKE_SOURCE_DIR})
  while(folders)
    list(POP_FRONT folders folder)
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    get_property(below DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${below})
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "STATIC_LIBRARY")
        list(APPEND files $<TARGET_FILE:${target}>)
      endif()
    endforeach()
  endwhile()
  add_test(NAME fuzz_libraries_instrumented
    COMMAND ${CMAKE_COMMAND} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_instrumented.cmake
      ${CMAKE_NM} ${files})
  set_tests_properties(fuzz_libraries_instrumented PROPERTIES
    LABELS "${labels}" TIMEOUT 120)
endfunction()
