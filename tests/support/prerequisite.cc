#include "support/prerequisite.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>

namespace quarn::testing {

bool prerequisites_required() {
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::strcmp(ci, "true") == 0) return true;
  // scripts/setup leaves this behind once everything it installs is there.
  struct stat st {};
  return ::stat(QUARN_SOURCE_DIR "/.setup-done", &st) == 0;
}

}  // namespace quarn::testing
