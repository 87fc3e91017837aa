#include "run/answers.h"

#include <cstdio>
#include <string>

#include "run/check.h"

namespace quarn {

namespace {

// A text on standard output; one that could not be written is a failure.
bool answer(const std::string& text) {
  bool written = std::fputs(text.c_str(), stdout) >= 0;
  // Flushed even after a failed fputs, since buffered text may meet its write error only here.
  return std::fflush(stdout) == 0 && written;
}

}  // namespace

std::optional<int> answer_without_board(const CommandLine& line) {
  switch (line.ask) {
    // A text that could not be written is a job not done.
    case CommandLine::Ask::help: return answer(usage_text()) ? exit_status::kDone : exit_status::kStopped;
    case CommandLine::Ask::version: return answer(version_text()) ? exit_status::kDone : exit_status::kStopped;
    case CommandLine::Ask::usage_error:
      std::fputs((usage_error_text(line) + usage_text()).c_str(), stderr);
      return exit_status::kUsageError;
    case CommandLine::Ask::check:
    case CommandLine::Ask::run: break;
  }
  return std::nullopt;
}

int answer_check(platform::Services& os, std::string_view tail) {
  CheckAnswer check = check_run(os, tail);
  return answer(check.text) && check.goes_through ? exit_status::kDone : exit_status::kStopped;
}

}  // namespace quarn
