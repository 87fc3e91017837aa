// quarn [--check] [--] [ARCHIVE]: moves the pending new-user report "quarnu.rep" to the end of
// the archive, prints it, records the run in "process.log" and deletes the pending report; with
// --check, says what such a run would do and touches nothing.
// quarn --help, quarn --version: the usage or the version on standard output, and nothing else.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

#include "channels/diagnostics.h"
#include "platform/posix/board_identity.h"
#include "platform/posix/own_stack.h"
#include "platform/posix/posix_services.h"
#include "run/answers.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  // Answered before anything of the run is set up.
  const quarn::CommandLine line = quarn::command_line(argc, argv);
  if (std::optional<int> status = quarn::answer_without_board(line)) return *status;
  // The board as the run finds it, opened once: whose run it is is decided on this handle, and
  // the run works through it alone.
  const int board = quarn::platform::open_working_directory();
  char path[PATH_MAX];
  const std::string where = ::getcwd(path, sizeof path) != nullptr ? path : "";
  try {
    quarn::platform::take_board_identity(board, where.empty() ? "the working directory" : where);
  } catch (const quarn::platform::BoardRefused& refused) {
    std::fprintf(stderr, "%s: %s\n", std::string(quarn::kProgramName).c_str(), refused.what());
    return quarn::exit_status::kStopped;
  }
  if (line.ask == quarn::CommandLine::Ask::check) {
    quarn::platform::PosixServices os({.directory = where, .board = board});
    return quarn::answer_check(os, line.tail);
  }
  return quarn::platform::run_on_own_stack([&] {
    quarn::platform::PosixServices os({.directory = where, .board = board});
    quarn::Diagnostics diagnostics(os, os);
    int status = quarn::run_program(os, line.tail, diagnostics);
    quarn::platform::StopSignals::hold_until_exit();
    return status;
  });
}
