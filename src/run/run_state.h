// What the run keeps about itself for the failure dispatch: the stage, and whether its entry is
// the log's last.
#pragma once

#include <cstdint>

namespace quarn {

// Which group of operations is under way; the failure dispatch reads it.
namespace stage {
inline constexpr std::int16_t opening_log = 1;
inline constexpr std::int16_t opening_report = 2;
inline constexpr std::int16_t opening_archive = 3;
inline constexpr std::int16_t moving = 4;
inline constexpr std::int16_t name_too_long = 10;
}  // namespace stage

struct RunState {
  std::int16_t stage = 0;
  bool run_entry_written = false;  // this run's entry is the log's last
};

// The run's end, other than by a failure that nothing handles, on its way back to main.
struct EndOfRun {};

}  // namespace quarn
