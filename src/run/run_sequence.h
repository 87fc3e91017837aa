// The run, top to bottom: the archive name from the command tail, the banner, the log opened,
// the pending report's lines moved to the end of the archive and printed, everything closed,
// the pending report deleted.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "board/live_board.h"
#include "channels/channels.h"
#include "channels/diagnostics.h"
#include "platform/services.h"
#include "run/archive_name.h"
#include "run/dispatch.h"
#include "run/listing.h"
#include "run/process_log.h"
#include "run/run_files.h"
#include "run/run_state.h"

namespace quarn {

class RunSequence {
 public:
  RunSequence(Channels& channels, ProcessLog& log, Listing& listing, Dispatch& dispatch, RunState& state,
              board::LiveBoard& board, Diagnostics& diagnostics)
      : channels_(channels),
        log_(log),
        listing_(listing),
        dispatch_(dispatch),
        state_(state),
        board_(board),
        diagnostics_(diagnostics) {}

  // Returns when the run has ended normally; a run that ends in the dispatch throws EndOfRun.
  void execute(std::string_view tail);

 private:
  // The banner, and the board kept for this run; then every failure goes to the dispatch.
  void start(const ArchiveName& archive, std::string_view tail);
  // The log, the report and the archive opened, the report taken and the run's entry written.
  void open_files(const std::string& archive);
  // The lines moved and printed, the files closed, the report deleted.
  void move_and_finish();
  // One operation under the failure trap, told as `activity` should it fail.
  void step(const Activity& activity, const std::function<void()>& op);
  void move_lines();
  // Where a stop asked for (SIGTERM, SIGHUP) takes effect: before every operation, and every
  // so many lines.
  void safe_point();

  Channels& channels_;
  ProcessLog& log_;
  Listing& listing_;
  Dispatch& dispatch_;
  RunState& state_;
  board::LiveBoard& board_;
  Diagnostics& diagnostics_;
};

// The whole program over the given services: start-up, the run, the end steps. Answers the
// exit status: 0 for a run that ended normally ("No entries to process" and a new log among
// them), 1 for one that the failure dispatch stopped, 255 after a fatal error report. Every stop
// and every fatal error report is told on standard error through `diagnostics`.
int run_program(platform::Services& os, std::string_view tail, Diagnostics& diagnostics);
int run_program(platform::Services& os, std::string_view tail);

}  // namespace quarn
