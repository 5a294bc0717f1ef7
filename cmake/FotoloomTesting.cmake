# fotoloom_test(<name> SOURCES <files...> [LIBS <targets...>]
#               [LABELS <labels...>] [ENVIRONMENT <VAR=value...>] [TIMEOUT <s>]
#               [RUNNER <program>] [LINUX_ONLY] [DESKTOP]
#               [LINUX_ONLY_CASES <gtest patterns...>]
#               [WINE_PENDING <gtest patterns...>])
#
# LINUX_ONLY: the test pins how the Linux layer plays a Windows detail; it
# carries the label linux_only and is not built for Windows.
# LINUX_ONLY_CASES: the same for some cases of a test; the Windows build
# leaves them out (GTEST_FILTER). WINE_PENDING: cases that fail under Wine
# for a reason not settled yet, left out the same way. The stage lists both
# (wine_skipped.txt in the build folder); each call says why.
# DESKTOP: the test shows windows on the one desktop that the tests of a run
# share (the foreground, the keyboard's focus); such tests take turns.
#
# One GoogleTest executable registered as one CTest test (run by RUNNER,
# e.g. testing/with_secret_service.sh, when given). Labels name the
# issue area (foundation, http, json, service) and "concurrency" for the
# tests that also run under ThreadSanitizer. When FOTOLOOM_TEST_LABEL is set,
# tests without that label are not even built.
# The source tree and the test data as the tests see them: under Wine the
# Linux folders appear on drive Z: (FOTOLOOM_TEST_DRIVE goes before a build
# path that a test is given, e.g. a program it starts), and each test runs
# through testing/wine_test.sh (a cross build's emulator), which also reads
# GoogleTest's own verdict.
if(CMAKE_CROSSCOMPILING AND WIN32)
  set(FOTOLOOM_TEST_DRIVE "Z:")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/testing/wine_test.sh)
else()
  set(FOTOLOOM_TEST_DRIVE "")
endif()
set(FOTOLOOM_SOURCE_DIR_FOR_TESTS "${FOTOLOOM_TEST_DRIVE}${CMAKE_SOURCE_DIR}")
set(FOTOLOOM_TEST_DATA_DIR_FOR_TESTS
    "${FOTOLOOM_TEST_DRIVE}${FOTOLOOM_TEST_DATA_DIR}")

function(fotoloom_test name)
  cmake_parse_arguments(T "LINUX_ONLY;DESKTOP" "TIMEOUT;RUNNER"
                        "SOURCES;LIBS;LABELS;ENVIRONMENT;LINUX_ONLY_CASES;WINE_PENDING" ${ARGN})
  if(T_LINUX_ONLY)
    if(WIN32)
      return()
    endif()
    list(APPEND T_LABELS linux_only)
  endif()
  if(NOT FOTOLOOM_TESTS)
    return()
  endif()
  if(FOTOLOOM_TEST_LABEL AND NOT FOTOLOOM_TEST_LABEL IN_LIST T_LABELS)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gmock GTest::gtest_main)
  if(T_RUNNER)
    add_test(NAME ${name} COMMAND ${T_RUNNER} $<TARGET_FILE:${name}>)
  else()
    # Named as a target, so that a cross build's emulator runs it.
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(WIN32 AND (T_LINUX_ONLY_CASES OR T_WINE_PENDING))
    set(skipped ${T_LINUX_ONLY_CASES} ${T_WINE_PENDING})
    list(JOIN skipped ":" filter)
    list(APPEND T_ENVIRONMENT "GTEST_FILTER=-${filter}")
    foreach(pattern ${T_LINUX_ONLY_CASES})
      set_property(GLOBAL APPEND PROPERTY FOTOLOOM_WINE_SKIPPED
                   "linux only: ${name} ${pattern}")
    endforeach()
    foreach(pattern ${T_WINE_PENDING})
      set_property(GLOBAL APPEND PROPERTY FOTOLOOM_WINE_SKIPPED
                   "pending under Wine: ${name} ${pattern}")
    endforeach()
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "FOTOLOOM_TEST_DATA_DIR=${FOTOLOOM_TEST_DATA_DIR_FOR_TESTS};FOTOLOOM_SOURCE_DIR=${FOTOLOOM_SOURCE_DIR_FOR_TESTS};${T_ENVIRONMENT}")
  if(T_DESKTOP)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK desktop)
  endif()
endfunction()

# Writes the cases left out under Wine to wine_skipped.txt in the build
# folder, for the stage to show.
function(fotoloom_write_wine_skipped)
  get_property(skipped GLOBAL PROPERTY FOTOLOOM_WINE_SKIPPED)
  list(JOIN skipped "\n" text)
  file(WRITE ${CMAKE_BINARY_DIR}/wine_skipped.txt "${text}\n")
endfunction()

# When FOTOLOOM_TESTS is off, no test is built.
#
# A test that runs twice: as `name`, against a real Secret Service of its own
# (testing/with_secret_service.sh: a private session bus with an unlocked
# gnome-keyring), and as `name`_no_store where no store answers (a session
# bus address where nothing listens). FOTOLOOM_SECRET_STORE tells the test
# which ("present" or "absent").
#
# On Windows the store is the Credential Manager, which is always there (in
# the Wine prefix too), so the test runs once, as `name`, with the store
# present; a store that does not answer is a Linux situation.
function(fotoloom_secret_test name)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT;LINUX_ONLY_CASES;WINE_PENDING" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(WIN32)
    fotoloom_test(${name}
      LINUX_ONLY_CASES ${T_LINUX_ONLY_CASES}
      WINE_PENDING ${T_WINE_PENDING}
      SOURCES ${T_SOURCES}
      LIBS ${T_LIBS}
      LABELS ${T_LABELS}
      TIMEOUT ${T_TIMEOUT}
      ENVIRONMENT FOTOLOOM_SECRET_STORE=present ${T_ENVIRONMENT})
    return()
  endif()
  fotoloom_test(${name}_no_store
    SOURCES ${T_SOURCES}
    LIBS ${T_LIBS}
    LABELS ${T_LABELS}
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT FOTOLOOM_SECRET_STORE=absent
                DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus DISPLAY=
                ${T_ENVIRONMENT})
  if(NOT TARGET ${name}_no_store)
    return()
  endif()
  add_test(NAME ${name}
    COMMAND ${CMAKE_SOURCE_DIR}/testing/with_secret_service.sh
            $<TARGET_FILE:${name}_no_store>)
  set_tests_properties(${name} PROPERTIES
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "FOTOLOOM_TEST_DATA_DIR=${FOTOLOOM_TEST_DATA_DIR};FOTOLOOM_SOURCE_DIR=${CMAKE_SOURCE_DIR};FOTOLOOM_SECRET_STORE=present;${T_ENVIRONMENT}")
endfunction()
