/*
 * Joins the arguments into a command tail, and cuts the archive name out of such a tail.
 */
#include "run/archive_name.h"

#include "platform/dos_text.h"

namespace quarn {

ArchiveName archive_name(std::string_view tail) {
  std::size_t i = 0;
  while (i < tail.size() && tail[i] == ' ') ++i;
  std::string name;
  for (; i < tail.size() && tail[i] != static_cast<char>(kCR) && tail[i] != '\0'; ++i) {
    char c = tail[i];
    name.push_back(ascii_upper(c));
    // Tested after the push: 13 bytes pass, and the 14th ends the scan with an empty name.
    if (name.size() > kArchiveNameLimit) return ArchiveName{{}, true};
  }
  if (name.empty()) name = kDefaultArchive;
  return ArchiveName{name, false};
}

std::string command_tail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    tail += ' ';
    tail += argv[i];
  }
  return tail;
}

}  // namespace quarn
