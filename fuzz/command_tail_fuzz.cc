// Any command tail: the archive name is at most 13 bytes, has no lower-case letter and no CR
// or NUL, or the tail is too long.
#include <cstdlib>
#include <string>

#include "run/archive_name.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string tail(reinterpret_cast<const char*>(data), size);
  quarn::ArchiveName a = quarn::archive_name(tail);
  if (a.too_long) return 0;
  if (a.name.empty() || a.name.size() > quarn::kArchiveNameLimit) std::abort();
  if (a.name == quarn::kDefaultArchive) return 0;
  for (char c : a.name) {
    if ((c >= 'a' && c <= 'z') || c == '\r' || c == '\0') std::abort();
  }
  if (a.name.front() == ' ') std::abort();
  return 0;
}
