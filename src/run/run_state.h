// What the run keeps about itself for the failure dispatch: the stage, and whether its entry is
// the log's last.
#pragma once

#include <cstdint>

namespace quarn {

// Which group of operations is under way; the failure dispatch reads it.
enum class Stage : std::uint8_t {
  starting,
  opening_log,
  opening_report,
  opening_archive,
  moving,
  name_too_long,
};

struct RunState {
  Stage stage = Stage::starting;
  bool run_entry_written = false;  // this run's entry is the log's last
};

// The run's end, other than by a failure that nothing handles, on its way back to main.
struct EndOfRun {};

}  // namespace quarn
