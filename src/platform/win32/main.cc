// quarn.exe: the program over the Win32 services, its command line as on Linux.
#include <cstdio>
#include <string>

#include "channels/diagnostics.h"
#include "platform/win32/win32_services.h"
#include "run/check.h"
#include "run/command_line.h"
#include "run/run_sequence.h"

namespace {

constexpr int kUsageError = 2;
constexpr int kNotWritten = 1;

// fputs may only fill stdio's buffer, so a full disk or closed pipe can first show at the flush.
// The flush stands first in the test so that it runs even when fputs failed.
bool answer(const std::string& text) {
  bool written = std::fputs(text.c_str(), stdout) >= 0;
  return std::fflush(stdout) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  const quarn::CommandLine line = quarn::command_line(argc, argv);
  switch (line.ask) {
    case quarn::CommandLine::Ask::help: return answer(quarn::usage_text()) ? 0 : kNotWritten;
    case quarn::CommandLine::Ask::version: return answer(quarn::version_text()) ? 0 : kNotWritten;
    case quarn::CommandLine::Ask::usage_error:
      std::fputs((quarn::usage_error_text(line) + quarn::usage_text()).c_str(), stderr);
      return kUsageError;
    case quarn::CommandLine::Ask::check: {
      quarn::platform::win32::Win32Services os;
      quarn::CheckAnswer check = quarn::check_run(os, line.tail);
      // 0 needs both: a check that goes through but whose text could not be written still ends
      // with 1.
      return answer(check.text) && check.goes_through ? 0 : 1;
    }
    case quarn::CommandLine::Ask::run: break;
  }
  // Declared before diagnostics, which is built on it, and so destroyed after it. Help, version
  // and usage errors return without making the services.
  quarn::platform::win32::Win32Services os;
  quarn::Diagnostics diagnostics(os, os);
  return quarn::run_program(os, line.tail, diagnostics);
}
