// The run, top to bottom: the archive name from the command tail, the banner, the log opened,
// the pending report's lines moved to the end of the archive and printed, everything closed,
// the pending report deleted.
#pragma once

#include <string>
#include <string_view>

#include "channels/channels.h"
#include "run/archive_guard.h"
#include "run/dispatch.h"
#include "run/listing.h"
#include "run/process_log.h"
#include "run/run_state.h"

namespace quarn {

inline constexpr std::string_view kPendingReport = "quarnu.rep";
inline constexpr int kReportChannel = 2;
inline constexpr int kArchiveChannel = 3;

class RunSequence {
 public:
  RunSequence(Channels& channels, ProcessLog& log, Listing& listing, Dispatch& dispatch, RunState& state,
              ArchiveGuard& guard)
      : channels_(channels), log_(log), listing_(listing), dispatch_(dispatch), state_(state), guard_(guard) {}

  // Returns when the run has ended normally; a run that ends in the dispatch throws EndOfRun.
  void execute(std::string_view tail);

 private:
  void move_lines();
  // Where a stop asked for (SIGTERM, SIGHUP) takes effect: before every operation, and every
  // so many lines.
  void safe_point();

  Channels& channels_;
  ProcessLog& log_;
  Listing& listing_;
  Dispatch& dispatch_;
  RunState& state_;
  ArchiveGuard& guard_;
};

// The whole program over the given services: start-up, the run, the end steps. Answers the
// exit status.
int run_program(platform::Services& os, std::string_view tail);

}  // namespace quarn
