# Code pages 936 and 65001. The double-byte half of 936 is generated at build
# time from glibc's GBK converter plus Windows' user-defined areas; Windows
# has both pages itself.
if(WIN32)
  add_library(fotoloom_platform_text codepage.cc environment_windows.cc)
  target_link_libraries(fotoloom_platform_text PUBLIC fotoloom_platform_base)
else()
  add_executable(fotoloom_gen_cp936_table ${CMAKE_SOURCE_DIR}/tools/gen_cp936_table.cc)

  set(FOTOLOOM_CP936_INC ${CMAKE_CURRENT_BINARY_DIR}/generated/platform/cp936_double_byte.inc)
  add_custom_command(
    OUTPUT ${FOTOLOOM_CP936_INC}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated/platform
    COMMAND fotoloom_gen_cp936_table ${FOTOLOOM_CP936_INC}
    DEPENDS fotoloom_gen_cp936_table
    COMMENT "Generating the code page 936 table")

  add_library(fotoloom_platform_text
    codepage.cc
    codepage_linux.cc
    cp936_table.cc
    environment_linux.cc
    text_codecs.cc
    ${FOTOLOOM_CP936_INC})
  target_include_directories(fotoloom_platform_text PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
  target_link_libraries(fotoloom_platform_text PUBLIC fotoloom_platform_base)
endif()

# The Linux layer's MultiByteToWideChar and WideCharToMultiByte: its CP936
# table against glibc's iconv, its answers to bad arguments.
fotoloom_test(codepage_test
  SOURCES codepage_test.cc
  LIBS fotoloom_platform_text
  LABELS foundation
  LINUX_ONLY)

fotoloom_test(environment_test
  SOURCES environment_test.cc
  LIBS fotoloom_platform_text
  LABELS foundation)

fotoloom_test(program_text_test
  SOURCES program_text_test.cc
  LIBS fotoloom_platform_text
  LABELS foundation
  # CP_ACP is 936 only in the Linux layer; on Windows it is the system's.
  LINUX_ONLY_CASES ProgramText.APageOfUnknownSizeIsAskedFirst)

# Arbitrary input against the converters, for a fixed time (clang only).
if(FOTOLOOM_FUZZ)
  add_executable(codepage_fuzz codepage_fuzz.cc codepage.cc codepage_linux.cc cp936_table.cc
                 text_codecs.cc ${FOTOLOOM_CP936_INC})
  target_include_directories(codepage_fuzz PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/generated)
  target_compile_options(codepage_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(codepage_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(codepage_fuzz PRIVATE fotoloom_platform_base)
  add_test(NAME codepage_fuzz COMMAND codepage_fuzz -max_total_time=30 -rss_limit_mb=1024)
  set_tests_properties(codepage_fuzz PROPERTIES LABELS "fuzz;foundation" TIMEOUT 120)
endif()
