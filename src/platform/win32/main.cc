// quarn.exe: the program over the Win32 services.
#include <cstdio>

#include "platform/win32/win32_services.h"
#include "run/archive_name.h"
#include "run/info_request.h"
#include "run/run_sequence.h"

int main(int argc, char** argv) {
  if (auto text = quarn::info_request(argc, argv)) {
    bool written = std::fputs(text->c_str(), stdout) >= 0;
    return std::fflush(stdout) == 0 && written ? 0 : 1;
  }
  quarn::platform::win32::Win32Services os;
  return quarn::run_program(os, quarn::command_tail(argc, argv));
}
