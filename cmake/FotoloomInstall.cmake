# Install rules of the Linux programs and the Debian package that CPack
# makes of them (scripts/package linux). Windows packs its own zip.
if(WIN32)
  return()
endif()

include(GNUInstallDirs)
set(FOTOLOOM_PACKAGING_DIR ${CMAKE_SOURCE_DIR}/packaging/linux)
set(FOTOLOOM_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
# Debian's documentation folder is named after the package, not the project.
set(FOTOLOOM_DOC_DIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/fotoloom)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
    WORLD_READ WORLD_EXECUTE)

install(TARGETS fotoloom-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

if(TARGET fotoloom)
  install(TARGETS fotoloom RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${FOTOLOOM_PACKAGING_DIR}/fotoloom.desktop
          DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${FOTOLOOM_PACKAGING_DIR}/io.github.fotoloom.Fotoloom.metainfo.xml
          DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

  # The SVG is the one source of the theme's icons; the PNGs are rendered
  # from it, so that no size drifts from the others.
  set(icon_svg ${FOTOLOOM_PACKAGING_DIR}/icons/fotoloom.svg)
  set(hicolor ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
  install(FILES ${icon_svg} DESTINATION ${hicolor}/scalable/apps)
  find_program(FOTOLOOM_RSVG_CONVERT rsvg-convert)
  if(FOTOLOOM_RSVG_CONVERT)
    set(icon_pngs)
    foreach(size 16 24 32 48 64 128 256)
      set(png ${FOTOLOOM_PACKAGING_OUT}/icons/${size}x${size}/fotoloom.png)
      add_custom_command(OUTPUT ${png}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${FOTOLOOM_PACKAGING_OUT}/icons/${size}x${size}
        COMMAND ${FOTOLOOM_RSVG_CONVERT} -w ${size} -h ${size} -o ${png} ${icon_svg}
        DEPENDS ${icon_svg}
        VERBATIM)
      list(APPEND icon_pngs ${png})
      install(FILES ${png} DESTINATION ${hicolor}/${size}x${size}/apps)
    endforeach()
    add_custom_target(fotoloom_icons ALL DEPENDS ${icon_pngs})
  else()
    # A build needs no icons; an install without them would be a broken menu
    # entry, so it stops instead.
    install(CODE "message(FATAL_ERROR \"rsvg-convert is missing (librsvg2-bin): run scripts/setup\")")
  endif()
endif()

# The licence travels as Debian's copyright file, which carries its text.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence)
string(REGEX REPLACE "^MIT License\n\n" "" licence "${licence}")
string(REGEX REPLACE "\n+$" "" licence "${licence}")
string(REGEX REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
set(FOTOLOOM_LICENSE_TEXT " ${licence}")
configure_file(${FOTOLOOM_PACKAGING_DIR}/copyright.in
               ${FOTOLOOM_PACKAGING_OUT}/copyright @ONLY)
install(FILES ${FOTOLOOM_PACKAGING_OUT}/copyright ${CMAKE_SOURCE_DIR}/README.md
        DESTINATION ${FOTOLOOM_DOC_DIR})

# Debian wants the changelog compressed, without a name or time stamp.
set(changelog_gz ${FOTOLOOM_PACKAGING_OUT}/changelog.gz)
add_custom_command(OUTPUT ${changelog_gz}
  COMMAND gzip -9nc ${FOTOLOOM_PACKAGING_DIR}/changelog > ${changelog_gz}
  DEPENDS ${FOTOLOOM_PACKAGING_DIR}/changelog)
add_custom_target(fotoloom_changelog ALL DEPENDS ${changelog_gz})
install(FILES ${changelog_gz} DESTINATION ${FOTOLOOM_DOC_DIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME fotoloom)
set(CPACK_PACKAGE_VENDOR "The Fotoloom developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/cpack)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER
    "The Fotoloom developers <fotoloom@users.noreply.github.com>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://github.com/fotoloom/fotoloom)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "back up the photo albums of a Weibo user")
# CPack puts the summary above this, as the synopsis.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Fotoloom saves the photo albums of a Weibo user to the local disk, at the
size chosen, in a Qt window or with the command line fotoloom-cli. Sign in
once with a QR code; reruns fetch only what is missing.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Every request is HTTPS against the system's certificate store; the
# window's texts are Chinese, and it opens folders and pages with xdg-open;
# the saved sign-in needs a Secret Service.
set(CPACK_DEBIAN_PACKAGE_DEPENDS ca-certificates)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk | fonts-wqy-microhei, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_SUGGESTS gnome-keyring)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# What `cmake --install` needs built, for a build of the programs alone
# (scripts/build with no argument): the programs and every file the top
# folder generates for the install, whichever file adds it.
add_custom_target(fotoloom_installed_files)
add_dependencies(fotoloom_installed_files fotoloom-cli)
function(fotoloom_installed_files_collect)
  get_property(targets DIRECTORY ${CMAKE_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets ITEMS fotoloom)
    if(NOT TARGET ${target} OR target STREQUAL fotoloom_installed_files)
      continue()
    endif()
    get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
    if(NOT excluded)
      add_dependencies(fotoloom_installed_files ${target})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL fotoloom_installed_files_collect)
