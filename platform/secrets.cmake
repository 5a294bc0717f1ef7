# The desktop's secret store: the Secret Service through libsecret.

find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBSECRET REQUIRED IMPORTED_TARGET libsecret-1)

add_library(fotoloom_platform_secrets secret_store_linux.cc)
target_link_libraries(fotoloom_platform_secrets PRIVATE PkgConfig::LIBSECRET)

# Once against a real gnome-keyring on a private session bus, once with a
# session bus address where nothing listens.
fotoloom_test(secret_store_absent_test
  SOURCES secret_store_test.cc
  LIBS fotoloom_platform_secrets
  LABELS foundation
  ENVIRONMENT FOTOLOOM_SECRET_STORE=absent
              DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus DISPLAY=)
if(TARGET secret_store_absent_test)
  add_test(NAME secret_store_test
    COMMAND ${CMAKE_SOURCE_DIR}/testing/with_secret_service.sh
            $<TARGET_FILE:secret_store_absent_test>)
  set_tests_properties(secret_store_test PROPERTIES LABELS foundation TIMEOUT 120
    ENVIRONMENT "FOTOLOOM_SECRET_STORE=present")
endif()
