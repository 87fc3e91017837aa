// quarn [--check] [--] [ARCHIVE]: moves the pending new-user report "quarnu.rep" to the end of
// the archive, prints it, records the run in "process.log" and deletes the pending report; with
// --check, says what such a run would do and touches nothing.
// quarn --help, quarn --version: the usage or the version on standard output, and nothing else.
#include <cstdio>
#include <string>

#include "channels/diagnostics.h"
#include "platform/board_identity.h"
#include "platform/own_stack.h"
#include "platform/posix_services.h"
#include "run/check.h"
#include "run/command_line.h"
#include "run/run_sequence.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kNotWritten = 1;
constexpr int kStopped = 1;  // a run that would not, or could not, do its job

// A text on standard output; one that could not be written is a failure.
bool answer(const std::string& text) {
  bool written = std::fputs(text.c_str(), stdout) >= 0;
  return std::fflush(stdout) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  // Answered before anything of the run is set up.
  const quarn::CommandLine line = quarn::command_line(argc, argv);
  switch (line.ask) {
    case quarn::CommandLine::Ask::help: return answer(quarn::usage_text()) ? 0 : kNotWritten;
    case quarn::CommandLine::Ask::version: return answer(quarn::version_text()) ? 0 : kNotWritten;
    case quarn::CommandLine::Ask::usage_error:
      std::fputs((quarn::usage_error_text(line) + quarn::usage_text()).c_str(), stderr);
      return kUsageError;
    case quarn::CommandLine::Ask::check:
    case quarn::CommandLine::Ask::run: break;
  }
  // Whose run it is, before anything of the board is looked at.
  try {
    quarn::platform::take_board_identity();
  } catch (const quarn::platform::BoardRefused& refused) {
    std::fprintf(stderr, "%s: %s\n", std::string(quarn::kProgramName).c_str(), refused.what());
    return kStopped;
  }
  if (line.ask == quarn::CommandLine::Ask::check) {
    quarn::platform::PosixServices os;
    quarn::CheckAnswer check = quarn::check_run(os, line.tail);
    return answer(check.text) && check.goes_through ? 0 : kStopped;
  }
  return quarn::platform::run_on_own_stack([&] {
    quarn::platform::PosixServices os;
    quarn::Diagnostics diagnostics(os, os);
    int status = quarn::run_program(os, line.tail, diagnostics);
    quarn::platform::StopSignals::hold_until_exit();
    return status;
  });
}
