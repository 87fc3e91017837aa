// What the command line asks, answered the same way on every system: the answers that need no
// board (help, version, a usage error), and --check.
#pragma once

#include <optional>
#include <string_view>

#include "channels/exit_status.h"
#include "platform/services.h"
#include "run/command_line.h"

namespace quarn {

// The exit status of an answer that touches no board: the usage or the version on standard
// output (status 1 when it could not be written), or a usage error on standard error (status 2).
// nullopt for a run and for --check.
std::optional<int> answer_without_board(const CommandLine& line);

// --check: what a run would do, on standard output; 0 when it would go through, 1 when it would
// stop or the answer could not be written.
int answer_check(platform::Services& os, std::string_view tail);

}  // namespace quarn
