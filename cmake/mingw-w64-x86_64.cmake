# Cross-builds the Windows program on Debian with mingw-w64 (posix threads,
# so that std::thread and std::mutex work). The C and C++ runtimes and
# winpthread are linked in, so the executables import system DLLs only.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FOTOLOOM_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FOTOLOOM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FOTOLOOM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${FOTOLOOM_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${FOTOLOOM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# winpthread has to come in statically too; -static does that for every
# library the toolchain itself adds.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# GCC 12's -O3 raises false -Wrestrict alarms inside std::string; the
# release build of the Windows program is -O2, like the Linux build.
set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Release flags")
set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG" CACHE STRING "Release flags")
# Users get the executables without their symbols.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE "-s" CACHE STRING "Release link flags")
