# The desktop's secret store: the Secret Service through libsecret.

if(WIN32)
  # The Credential Manager.
  add_library(fotoloom_platform_secrets secret_store_windows.cc)
  target_link_libraries(fotoloom_platform_secrets
    PRIVATE fotoloom_platform_text advapi32)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

  add_library(fotoloom_platform_secrets secret_store_linux.cc)
  target_link_libraries(fotoloom_platform_secrets PRIVATE PkgConfig::LIBSECRET)
endif()

fotoloom_secret_test(secret_store_test
  SOURCES secret_store_test.cc
  LIBS fotoloom_platform_secrets
  LABELS foundation
  TIMEOUT 120)

# Linux: the Secret Service's prompt that no one answers.
fotoloom_test(secret_store_prompt_test
  SOURCES secret_store_prompt_test.cc
  LIBS fotoloom_platform_secrets
  LABELS foundation
  LINUX_ONLY
  TIMEOUT 60
  RUNNER ${CMAKE_SOURCE_DIR}/testing/with_unanswered_keyring_prompt.sh)
