# Wide-text helpers and number formatting, as the JSON store calls them.
if(WIN32)
  add_library(fotoloom_platform_wide number_format.cc)
  target_link_libraries(fotoloom_platform_wide
    PUBLIC fotoloom_platform_base shlwapi)
else()
  add_library(fotoloom_platform_wide
    wide_text_linux.cc
    number_format.cc)
  target_link_libraries(fotoloom_platform_wide PUBLIC fotoloom_platform_base)
endif()

# Pins the Linux layer's play of the system's wide-text helpers (blanks and
# signs in StrToIntW, the word sort of lstrcmpW), which Wine's differ from.
fotoloom_test(wide_text_test
  SOURCES wide_text_test.cc
  LIBS fotoloom_platform_wide
  LABELS json
  LINUX_ONLY)

fotoloom_test(number_format_test
  SOURCES number_format_test.cc
  LIBS fotoloom_platform_wide
  LABELS json)
