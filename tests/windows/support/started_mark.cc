// A test program run through wine_run.sh leaves a mark as soon as it begins, before any other of
// its constructors: the file named by QUARN_TEST_STARTED. A launch that ends without the mark
// was ended by Wine before the program began, so it ran no test, and wine_run.sh starts it
// again; a launch that left the mark keeps its status, whatever it is.
#include <windows.h>

#include <cstdlib>

namespace {

// Priority 101 is the first that a program may use: this runs before the tests' registrations
// and GoogleTest's own set-up.
__attribute__((constructor(101))) void mark_started() {
  const char* path = std::getenv("QUARN_TEST_STARTED");
  if (path == nullptr) return;
  HANDLE mark = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
}

}  // namespace
