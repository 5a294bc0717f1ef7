# GoogleTest for a cross build to Windows: Debian ships only its sources
# (/usr/src/googletest), so they are built once with this build's toolchain
# into build/windows-gtest and found from there. The result is kept across
# configure runs; delete the folder to rebuild it.

set(FOTOLOOM_GTEST_SOURCE /usr/src/googletest CACHE PATH
    "GoogleTest sources for cross builds")
set(FOTOLOOM_GTEST_ROOT "${CMAKE_BINARY_DIR}/../windows-gtest" CACHE PATH
    "Where the cross-built GoogleTest is installed")
get_filename_component(_gtest_root "${FOTOLOOM_GTEST_ROOT}" ABSOLUTE)
set(_gtest_config "${_gtest_root}/install/lib/cmake/GTest/GTestConfig.cmake")

if(NOT EXISTS "${_gtest_config}")
  message(STATUS "Building GoogleTest for ${CMAKE_SYSTEM_NAME} in ${_gtest_root}")
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S "${FOTOLOOM_GTEST_SOURCE}"
            -B "${_gtest_root}/build" -G Ninja -Wno-dev
            -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}
            -DCMAKE_BUILD_TYPE=Release
            -DCMAKE_INSTALL_PREFIX=${_gtest_root}/install
            -Dgtest_disable_pthreads=OFF
    RESULT_VARIABLE _configured OUTPUT_QUIET)
  if(NOT _configured EQUAL 0)
    message(FATAL_ERROR "configuring GoogleTest for ${CMAKE_SYSTEM_NAME} failed")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} --build "${_gtest_root}/build" --target install
    RESULT_VARIABLE _built OUTPUT_QUIET)
  if(NOT _built EQUAL 0)
    message(FATAL_ERROR "building GoogleTest for ${CMAKE_SYSTEM_NAME} failed")
  endif()
endif()

# The installed package lies outside the toolchain's root, so it is named
# directly rather than searched for.
find_package(GTest REQUIRED CONFIG PATHS "${_gtest_root}/install"
             NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
