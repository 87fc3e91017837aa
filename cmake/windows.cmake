# The native Windows build, cross-compiled with MinGW-w64 (cmake/mingw-w64-x86_64.cmake):
# the Win32 services under the same channels and run, quarn.exe linked statically so that it
# needs no DLL beyond the system's, and its tests, which run under Wine.
add_library(quarn_platform STATIC
  src/platform/dos_names.cc
  src/platform/win32/console_events.cc
  src/platform/win32/win32_access.cc
  src/platform/win32/win32_board.cc
  src/platform/win32/win32_console.cc
  src/platform/win32/win32_errors.cc
  src/platform/win32/win32_holds.cc
  src/platform/win32/win32_printer.cc
  src/platform/win32/win32_read_ahead.cc
  src/platform/win32/win32_services.cc
  src/platform/win32/win32_working_files.cc
  src/platform/win32/win32_write_behind.cc)
target_include_directories(quarn_platform PUBLIC src)
target_link_libraries(quarn_platform PUBLIC winspool advapi32)

add_executable(quarn src/main_win32.cc)
target_link_libraries(quarn PRIVATE quarn_run)

if(QUARN_TESTS)
  enable_testing()
  add_subdirectory(tests/windows)
endif()
