// quarn.exe: the program over the Win32 services, its command line as on Linux.
#include "channels/diagnostics.h"
#include "platform/win32/win32_services.h"
#include "run/answers.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  const quarn::CommandLine line = quarn::command_line(argc, argv);
  if (std::optional<int> status = quarn::answer_without_board(line)) return *status;
  quarn::platform::win32::Win32Services os;
  if (line.ask == quarn::CommandLine::Ask::check) return quarn::answer_check(os, line.tail);
  quarn::Diagnostics diagnostics(os, os);
  return quarn::run_program(os, line.tail, diagnostics);
}
