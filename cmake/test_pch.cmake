# quarn_test_pch(TARGET): what nearly every test file includes, compiled once for TARGET; it
# halves the time the tests take to build.
function(quarn_test_pch target)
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
