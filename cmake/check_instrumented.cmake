# cmake -P check_instrumented.cmake <nm> <library files...>
#
# Fails, naming them, when a library lacks the calls that the fuzzer's
# coverage (-fsanitize=fuzzer-no-link) and AddressSanitizer put in every
# object file.
math(EXPR last "${CMAKE_ARGC} - 1")
set(nm ${CMAKE_ARGV3})
set(missing)
foreach(i RANGE 4 ${last})
  set(file ${CMAKE_ARGV${i}})
  execute_process(COMMAND ${nm} ${file} OUTPUT_VARIABLE symbols
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    list(APPEND missing "${file} (unreadable)")
    continue()
  endif()
  foreach(symbol __sanitizer_cov_8bit_counters_init __asan_init)
    string(FIND "${symbols}" "${symbol}" at)
    if(at EQUAL -1)
      list(APPEND missing "${file} (no ${symbol})")
    endif()
  endforeach()
endforeach()
math(EXPR count "${last} - 3")
if(missing)
  list(JOIN missing "\n  " text)
  message(FATAL_ERROR "Not instrumented for fuzzing:\n  ${text}")
endif()
message(STATUS "${count} libraries instrumented for fuzzing")
