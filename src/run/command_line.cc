/*
 * Sorts the arguments into one request and an archive name. command_line walks them once,
 * gathering those that are no options into names, and turns names into the tail only after the
 * loop; --help, --version and an unknown option return earlier, so their tail stays empty. The
 * text functions only build strings, and usage_error_text relies on the argument that command_line
 * kept in wrong.
 */
#include "run/command_line.h"

#include <string_view>

#include "channels/diagnostics.h"
#include "run/archive_name.h"

namespace quarn {

namespace {

constexpr std::string_view kUsage =
    "Usage: quarn [--check] [--] [ARCHIVE]\n"
    "       quarn --help | --version\n"
    "Moves the lines of the pending new-user report quarnu.rep in the current directory to the\n"
    "end of ARCHIVE (newuser.rep when none is given), prints them under a dated heading, records\n"
    "the run in process.log and deletes quarnu.rep.\n"
    "\n"
    "  --check     say what a run would do and whether it would go through; touch nothing\n"
    "  --help      show this text\n"
    "  --version   show the version\n"
    "  --          end of the options: an ARCHIVE that begins with \"-\" follows\n"
    "\n"
    "Exit status: 0 the run ended normally (or found nothing to process); 1 the run stopped,\n"
    "and why is in process.log and on standard error (with --check: a run would stop); 2 a\n"
    "usage error; 255 after a fatal error report. See quarn(1).\n";

}  // namespace

CommandLine command_line(int argc, const char* const* argv) {
  CommandLine line;
  // The program name holds the first place, as in argv, because command_tail takes a count and an
  // array of that shape.
  std::vector<const char*> names{argc > 0 ? argv[0] : "quarn"};
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    // After "--" everything is a name, even a second "--". The empty test must precede front(),
    // which needs a character. A lone "-" counts as an unknown option.
    if (!options || argument.empty() || argument.front() != '-') {
      names.push_back(argv[i]);
      continue;
    }
    if (argument == "--") {
      options = false;
    } else if (argument == "--help") {
      line.ask = CommandLine::Ask::help;
      return line;
    } else if (argument == "--version") {
      line.ask = CommandLine::Ask::version;
      return line;
    } else if (argument == "--check") {
      // The loop goes on, so a later --help or unknown option still replaces the check.
      line.ask = CommandLine::Ask::check;
    } else {
      line.ask = CommandLine::Ask::usage_error;
      line.wrong = std::string(argument);
      return line;
    }
  }
  line.tail = command_tail(static_cast<int>(names.size()), names.data());
  return line;
}

std::string usage_text() { return std::string(kUsage); }

std::string version_text() { return std::string(kProgramName) + " " QUARN_VERSION "\n"; }

std::string usage_error_text(const CommandLine& line) {
  return std::string(kProgramName) + ": unknown option " + line.wrong + "\n";
}

}  // namespace quarn
