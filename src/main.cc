// quarn [ARCHIVE]: moves the pending new-user report "quarnu.rep" to the end of the archive,
// prints it, records the run in "process.log" and deletes the pending report.
// quarn --help, quarn --version: the usage or the version on standard output, and nothing else.
#include <cstdio>

#include "platform/board_identity.h"
#include "platform/own_stack.h"
#include "platform/posix_services.h"
#include "run/archive_name.h"
#include "run/info_request.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  if (auto text = quarn::info_request(argc, argv)) {
    // Answered before anything of the run is set up; a text that could not be written is a failure.
    bool written = std::fputs(text->c_str(), stdout) >= 0;
    return std::fflush(stdout) == 0 && written ? 0 : 1;
  }
  // Whose run it is, before anything of the board is touched.
  try {
    quarn::platform::take_board_identity();
  } catch (const quarn::platform::BoardRefused& refused) {
    std::fprintf(stderr, "quarn: %s\n", refused.what());
    return 1;
  }
  return quarn::platform::run_on_own_stack([&] {
    quarn::platform::PosixServices os;
    int status = quarn::run_program(os, quarn::command_tail(argc, argv));
    quarn::platform::StopSignals::hold_until_exit();
    return status;
  });
}
