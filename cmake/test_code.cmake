# quarn_test_code(TARGET [PRECOMPILED]): how the tests' own code is built. It is optimised as
# far as keeps the compiler's flow warnings (-Og) and no further: the program under test keeps
# the build's own optimisation, and the tests' code, most of it GoogleTest's macros, builds
# faster (the whole g++ build takes a fifth less time than with the tests at -O2). PRECOMPILED
# also compiles what nearly every test file includes once for TARGET, which halves the time the
# host's tests take to build; for the Windows build's sixteen files it cost more than it saved.
#
# With QUARN_TEST_UNITY the files are compiled eight to a unit: what they share (GoogleTest's
# templates above all) is compiled once a unit instead of once a file. On two cores that takes a
# fifth off the sanitizer build and a third off the Windows build. The plain build still
# compiles each file alone, so that each is seen to include what it uses, and the same tests run
# built both ways. A name that two files each keep to themselves fails such a unit's build: the
# tests' own names are unique across files.
function(quarn_test_code target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "PRECOMPILED" "" "")
  target_compile_options(${target} PRIVATE -Og)
  if(QUARN_TEST_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  endif()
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
