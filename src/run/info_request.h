// "--help" and "--version" as the only argument: a short text on standard output instead of a
// run. Every other command line is the archive name, as before.
#pragma once

#include <optional>
#include <string>

namespace quarn {

// The usage text or the version line that the arguments ask for, or nothing when they name an
// archive (no argument, any other argument, or more than one).
std::optional<std::string> info_request(int argc, const char* const* argv);

}  // namespace quarn
