// What a test needs from the machine beyond the build: the private print scheduler, a small
// disk (root, tmpfs), a terminal. Where the machine is meant to have it (under CI, or once
// scripts/setup has run in this checkout) a missing one fails the test and says what is missing;
// elsewhere the test is skipped with the reason.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace quarn::testing {

// Whether a missing prerequisite is a failure here.
bool prerequisites_required();

}  // namespace quarn::testing

// Ends the current test function (or fixture SetUp) when `have` is false: a failure where
// prerequisites are required, else a skip. Either way the test body does not go on.
#define QUARN_REQUIRE(have, what)                           \
  do {                                                      \
    if (!(have)) {                                          \
      if (::quarn::testing::prerequisites_required()) {     \
        GTEST_FAIL() << "missing prerequisite: " << (what); \
      } else {                                              \
        GTEST_SKIP() << "missing prerequisite: " << (what); \
      }                                                     \
    }                                                       \
  } while (false)
