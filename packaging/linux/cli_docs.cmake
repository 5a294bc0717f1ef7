# The manual pages and the shell completions: installed where Debian's
# man, bash-completion, zsh and fish look, and checked as tests.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
set(FOTOLOOM_DOCS_DIR ${CMAKE_CURRENT_LIST_DIR})

# A folder that a shell's pkg-config file names (`variable` of `module`),
# made relative to its prefix so that it lands under ours; `fallback` when
# the shell's development file is not installed.
function(fotoloom_shell_dir out module variable fallback)
  find_package(PkgConfig QUIET)
  set(folder "")
  if(PKG_CONFIG_FOUND)
    pkg_get_variable(folder ${module} ${variable})
    pkg_get_variable(prefix ${module} prefix)
  endif()
  if(folder AND prefix AND folder MATCHES "^${prefix}/(.*)$")
    set(${out} ${CMAKE_MATCH_1} PARENT_SCOPE)
  else()
    set(${out} ${fallback} PARENT_SCOPE)
  endif()
endfunction()

fotoloom_shell_dir(FOTOLOOM_BASH_COMPLETIONS_DIR bash-completion completionsdir
                   ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
fotoloom_shell_dir(FOTOLOOM_FISH_COMPLETIONS_DIR fish completionsdir
                   ${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d)
# Debian's zsh reads its packages' completions from vendor-completions.
set(FOTOLOOM_ZSH_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions)

# The pages go in compressed, as Debian's policy wants them.
find_program(FOTOLOOM_GZIP gzip REQUIRED)
set(pages "")
foreach(page fotoloom.1 fotoloom-cli.1)
  set(source ${FOTOLOOM_DOCS_DIR}/man/${page})
  set(packed ${CMAKE_BINARY_DIR}/man/${page}.gz)
  add_custom_command(OUTPUT ${packed}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/man
    COMMAND ${FOTOLOOM_GZIP} -9n -c ${source} > ${packed}
    DEPENDS ${source}
    COMMENT "Compressing ${page}")
  list(APPEND pages ${packed})
endforeach()
add_custom_target(fotoloom_man_pages ALL DEPENDS ${pages})
install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# bash-completion loads a command's completion by the command's name.
install(FILES ${FOTOLOOM_DOCS_DIR}/completions/fotoloom-cli.bash
        DESTINATION ${FOTOLOOM_BASH_COMPLETIONS_DIR} RENAME fotoloom-cli)
install(FILES ${FOTOLOOM_DOCS_DIR}/completions/_fotoloom-cli
        DESTINATION ${FOTOLOOM_ZSH_COMPLETIONS_DIR})
install(FILES ${FOTOLOOM_DOCS_DIR}/completions/fotoloom-cli.fish
        DESTINATION ${FOTOLOOM_FISH_COMPLETIONS_DIR})

if(FOTOLOOM_TESTS AND (FOTOLOOM_TEST_LABEL STREQUAL "" OR
                       FOTOLOOM_TEST_LABEL STREQUAL "foundation"))
  add_test(NAME man_pages_test
    COMMAND ${FOTOLOOM_DOCS_DIR}/man/check_man_pages.sh
            ${FOTOLOOM_DOCS_DIR}/man $<TARGET_FILE:fotoloom-cli>)
  add_test(NAME completions_test
    COMMAND ${FOTOLOOM_DOCS_DIR}/completions/check_completions.sh
            ${FOTOLOOM_DOCS_DIR}/completions)
  set_tests_properties(man_pages_test completions_test
    PROPERTIES LABELS "foundation;linux_only")
endif()
