// The archive name from the command tail.
#pragma once

#include <string>
#include <string_view>

namespace quarn {

struct ArchiveName {
  std::string name;
  bool too_long = false;
};

inline constexpr std::size_t kArchiveNameLimit = 13;
inline constexpr std::string_view kDefaultArchive = "newuser.rep";

// The line on standard error for a name too long (as given), after "quarn: ": nothing was done.
std::string too_long_text(std::string_view name);

// Leading blanks skipped, the bytes up to the first CR or NUL taken, a to z made capitals;
// longer than kArchiveNameLimit bytes is too long, empty is "newuser.rep".
ArchiveName archive_name(std::string_view tail);

// The name as the sysop gave it, for a name too long: the tail without the blanks before it, up
// to its CR or NUL, as it was written.
std::string_view name_as_given(std::string_view tail);

// The command tail as DOS gives it: a blank, then the arguments joined by single blanks;
// nothing when there are none.
std::string command_tail(int argc, const char* const* argv);

}  // namespace quarn
