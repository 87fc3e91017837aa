/*
 * Answers a command line whose single argument is --help or --version with the text to show, and
 * returns nullopt for the rest, which leaves the arguments to be taken as an archive name.
 */
#include "run/info_request.h"

#include <string_view>

namespace quarn {

namespace {

constexpr std::string_view kUsage =
    "Usage: quarn [ARCHIVE]\n"
    "Moves the lines of the pending new-user report quarnu.rep in the current directory to the\n"
    "end of ARCHIVE (newuser.rep when none is given), prints them under a dated heading, records\n"
    "the run in process.log and deletes quarnu.rep.\n"
    "\n"
    "  quarn --help      show this text\n"
    "  quarn --version   show the version\n"
    "\n"
    "The exit status is 0 when the run ended normally or its reason for stopping is in\n"
    "process.log, 255 after a fatal error report. See quarn(1).\n";

}  // namespace

std::optional<std::string> info_request(int argc, const char* const* argv) {
  // argc counts the program name, so 2 means one argument; "quarn --help x" is no request.
  if (argc != 2) return std::nullopt;
  std::string_view argument = argv[1];
  if (argument == "--help") return std::string(kUsage);
  if (argument == "--version") return "quarn " QUARN_VERSION "\n";
  return std::nullopt;
}

}  // namespace quarn
