// The command line as Linux tools take it: the options --check, --help and --version, "--" to end
// the options, and the archive name. Any other argument that begins with "-" is a usage error, so
// that a mistyped option never becomes the name of an archive that a night's registrations are
// moved into; an archive whose name begins with "-" is named after "--".
#pragma once

#include <string>
#include <vector>

namespace quarn {

struct CommandLine {
  enum class Ask { run, check, help, version, usage_error };
  Ask ask = Ask::run;
  // The archive name's command tail, as DOS gives it: a blank, then the names joined by blanks;
  // empty when none is given.
  std::string tail;
  std::string wrong;  // a usage error: the argument that is no option
};

// Read left to right: --help or --version answers at once, whatever follows; --check asks for
// the check of the run that the other arguments describe.
CommandLine command_line(int argc, const char* const* argv);

// The usage (for --help, and for a usage error on standard error) and the version line; lines
// end in "\n".
std::string usage_text();
std::string version_text();
// The line of a usage error, before the usage: "quarn: unknown option --bogus".
std::string usage_error_text(const CommandLine& line);

}  // namespace quarn
