// quarn [ARCHIVE]: moves the pending new-user report "quarnu.rep" to the end of the archive,
// prints it, records the run in "process.log" and deletes the pending report.
#include "platform/posix_services.h"
#include "run/archive_name.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  quarn::platform::PosixServices os;
  return quarn::run_program(os, quarn::command_tail(argc, argv));
}
