# quarn_test_code(TARGET [PRECOMPILED]): how the tests' own code is built. It is optimised as
# far as keeps the compiler's flow warnings (-Og) and no further: the program under test keeps
# the build's own optimisation, and the tests' code, most of it GoogleTest's macros, builds
# faster (the whole g++ build takes a fifth less time than with the tests at -O2). PRECOMPILED
# also compiles what nearly every test file includes once for TARGET, which halves the time the
# host's tests take to build; for the Windows build's sixteen files it cost more than it saved.
function(quarn_test_code target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PRECOMPILED" "" "")
  target_compile_options(${target} PRIVATE -Og)
  if(NOT arg_PRECOMPILED)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE <gtest/gtest.h> <chrono> <filesystem> <functional> <map> <optional>
                            <random> <string> <thread> <vector>)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # Through a precompiled header g++ 12 no longer tells the standard library's own code from
    # the tests', and its known false warnings on std::string's inlined copies (GCC bugs 105329
    # and 105651) reach them; the clang build keeps these warnings for the tests.
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overread -Wno-stringop-overflow
                                             -Wno-restrict)
  endif()
endfunction()
