/*
 * Joins the program's arguments into one DOS-style tail and cuts the archive name from it, in
 * capitals for use or as typed for the too-long message.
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
    // Tested after the push, so 13 bytes pass and a 14th refuses the name; blanks inside or after
    // it count.
    if (name.size() > kArchiveNameLimit) return ArchiveName{{}, true};
  }
  if (name.empty()) name = kDefaultArchive;
  return ArchiveName{name, false};
}

std::string too_long_text(std::string_view name) {
  return "bad output file: the archive name \"" + std::string(name) + "\" is longer than " +
         std::to_string(kArchiveNameLimit) + " bytes; nothing was done";
}

std::string_view name_as_given(std::string_view tail) {
  std::size_t from = tail.find_first_not_of(' ');
  if (from == std::string_view::npos) return {};
  tail.remove_prefix(from);
  // The explicit length 2 keeps the NUL in the set; with neither byte found, npos takes the whole
  // rest.
  return tail.substr(0, tail.find_first_of(std::string_view("\r\0", 2)));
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
