# The program folder, folders and whole-file writes, and shell open.

if(WIN32)
  add_library(fotoloom_platform_system
    file_system_windows.cc
    file_queries_windows.cc
    file_rename_windows.cc
    file_times_windows.cc
    folder_lock_windows.cc
    interrupts_windows.cc
    shell_call.cc
    shell_windows.cc
    state_files.cc
    state_files_windows.cc
    terminal_windows.cc
    user_folders_windows.cc)
  target_link_libraries(fotoloom_platform_system
    PUBLIC fotoloom_platform_text PRIVATE fotoloom_platform_kernel shell32 ole32)

  # Pictures decoded by the system's codecs, for the window and the command
  # line.
  add_library(fotoloom_platform_images image_decode_windows.cc)
  target_link_libraries(fotoloom_platform_images PRIVATE ole32 windowscodecs)
else()
  add_library(fotoloom_platform_system
    file_system_linux.cc
    folder_lock_linux.cc
    interrupts_linux.cc
    shell_call.cc
    shell_linux.cc
    terminal_linux.cc
    user_folders_linux.cc)
  target_link_libraries(fotoloom_platform_system PUBLIC fotoloom_platform_text)

  # PNG pictures for the command line, without a toolkit to load.
  find_package(PNG REQUIRED)
  add_library(fotoloom_platform_images image_decode_linux.cc)
  target_link_libraries(fotoloom_platform_images PRIVATE PNG::PNG)
endif()

fotoloom_test(image_decode_test
  SOURCES image_decode_test.cc
  LIBS fotoloom_platform_images
  LABELS foundation)

fotoloom_test(file_system_test
  SOURCES file_system_test.cc
  LIBS fotoloom_platform_system fotoloom_testing
  LABELS foundation concurrency
  # Host paths with "/" are Linux's.
  LINUX_ONLY_CASES HostPath.MapsSeparatorsAfterConvertingTheText)

# One holder of an album folder's lock at a time, within a process too.
fotoloom_test(folder_lock_test
  SOURCES folder_lock_test.cc
  LIBS fotoloom_platform_system fotoloom_testing
  LABELS foundation concurrency)

# The attributes the layer's files get, as Windows keeps them.
if(WIN32)
  fotoloom_test(file_system_windows_test
    SOURCES file_system_windows_test.cc
    LIBS fotoloom_platform_system fotoloom_testing
    LABELS foundation)
endif()

# A writer held by a pipe and the program folder from /proc: Linux's own.
fotoloom_test(file_system_linux_test
  SOURCES file_system_linux_test.cc
  LIBS fotoloom_platform_system fotoloom_testing
  LABELS foundation concurrency
  LINUX_ONLY)

# The Linux layer's ShellExecuteA: xdg-open started without a shell.
fotoloom_test(shell_test
  SOURCES shell_test.cc
  LIBS fotoloom_platform_system
  LABELS foundation
  LINUX_ONLY)

# What the command line asks of its terminal and the temporary folder.
fotoloom_test(terminal_test
  SOURCES terminal_test.cc
  LIBS fotoloom_platform_system
  LABELS foundation)

# Reading files and folders; the user's state folder and appending to logs.
if(NOT WIN32)
  target_sources(fotoloom_platform_system PRIVATE
    file_queries_linux.cc
    file_rename_linux.cc
    file_times_linux.cc
    state_files.cc
    state_files_linux.cc)
endif()

fotoloom_test(file_queries_test
  SOURCES file_queries_test.cc state_files_test.cc file_times_test.cc
  LIBS fotoloom_platform_system fotoloom_testing
  LABELS foundation
  # The XDG rules are Linux's; Windows reads LOCALAPPDATA.
  LINUX_ONLY_CASES UserStateFolder.FollowsTheXdgRules)

# Where the photos go: the user's Pictures and the install places.
fotoloom_test(user_folders_test
  SOURCES user_folders_test.cc
  LIBS fotoloom_platform_system fotoloom_testing
  LABELS foundation
  # The XDG user-dirs file and the Linux install places.
  LINUX_ONLY_CASES UserFolders.PicturesFollowTheUserDirsFile
                   UserFolders.SystemProgramFoldersAreTheInstallPlaces)
# SHA-256 over the system's own: OpenSSL's libcrypto, or BCrypt.
if(WIN32)
  add_library(fotoloom_platform_digest sha256.cc sha256_windows.cc)
  target_link_libraries(fotoloom_platform_digest PRIVATE bcrypt)
else()
  find_package(OpenSSL REQUIRED)
  add_library(fotoloom_platform_digest sha256.cc sha256_linux.cc)
  target_link_libraries(fotoloom_platform_digest PRIVATE OpenSSL::Crypto)
endif()

fotoloom_test(sha256_test
  SOURCES sha256_test.cc
  LIBS fotoloom_platform_digest
  LABELS foundation)

# XMP sidecars through exiv2's toolkit; none in the Windows build.
if(WIN32)
  add_library(fotoloom_platform_xmp xmp_sidecar.cc xmp_sidecar_windows.cc)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(EXIV2 REQUIRED IMPORTED_TARGET GLOBAL exiv2)
  add_library(fotoloom_platform_xmp xmp_sidecar.cc xmp_sidecar_linux.cc)
  target_link_libraries(fotoloom_platform_xmp
    PUBLIC fotoloom_platform_system PRIVATE PkgConfig::EXIV2)
endif()
