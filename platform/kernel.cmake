# Threads, waits, mutexes, events, the completion port, ticks, heaps and the
# message pump hook.
find_package(Threads REQUIRED)

if(WIN32)
  add_library(fotoloom_platform_kernel
    kernel_threads_windows.cc
    kernel_waits_windows.cc
    message_pump.cc)
else()
  add_library(fotoloom_platform_kernel
    kernel_handles_linux.cc
    kernel_sync_linux.cc
    kernel_threads_linux.cc
    kernel_port_linux.cc
    kernel_heap_linux.cc
    message_pump.cc)
endif()
target_link_libraries(fotoloom_platform_kernel
  PUBLIC fotoloom_platform_base Threads::Threads)

# The refusal of bad handles and arguments is the Linux layer's; the real
# calls fault or answer otherwise.
fotoloom_test(kernel_heap_test
  SOURCES kernel_heap_test.cc
  LIBS fotoloom_platform_kernel
  LABELS foundation concurrency
  LINUX_ONLY_CASES PrivateHeapTest.BadHandlesAndBlocksAreRefused)

fotoloom_test(kernel_sync_test
  SOURCES kernel_sync_test.cc
  LIBS fotoloom_platform_kernel
  LABELS foundation concurrency
  LINUX_ONLY_CASES HandleTest.InvalidAndClosedHandlesFail)

fotoloom_test(kernel_threads_test
  SOURCES kernel_threads_test.cc
  LIBS fotoloom_platform_kernel
  LABELS foundation concurrency
  LINUX_ONLY_CASES ThreadTest.InvalidHandlesAndArgumentsFail
                   ThreadTest.GivesTheAskedStackSizeRaisedToTheMinimum)

fotoloom_test(kernel_port_test
  SOURCES kernel_port_test.cc
  LIBS fotoloom_platform_kernel
  LABELS foundation concurrency
  LINUX_ONLY_CASES CompletionPortTest.OnlyNewPortsWithoutFilesAreMade)
