// What a board directory holds, to show that something touched nothing: every entry's bytes,
// mode, inode and its modification and change times.
#pragma once

#include <map>
#include <string>

namespace quarn::testing {

// Entry name to a text of its inode, mode, times and bytes; a directory's bytes are not read.
std::map<std::string, std::string> board_state(const std::string& dir);

}  // namespace quarn::testing
