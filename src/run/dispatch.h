// The failure path of the run, in one place: every failure after the banner, once the trap is
// armed, is recorded in the processing log by the stage at which the run stopped, and the run
// ends; a missing log is started afresh and the failed operation done again. A run that stops
// so says why on standard error and ends with exit status 1 ("No entries to process" is no
// stop). A failure that nothing handles gets the fatal error report, and the archive is put back
// before the end steps close it.
#pragma once

#include <functional>
#include <string_view>

#include "board/live_board.h"
#include "channels/channels.h"
#include "channels/diagnostics.h"
#include "channels/runtime.h"
#include "run/process_log.h"
#include "run/run_state.h"

namespace quarn {

class Dispatch {
 public:
  Dispatch(Channels& channels, ProcessLog& log, Runtime& runtime, RunState& state, board::LiveBoard& board,
           Diagnostics& diagnostics)
      : channels_(channels), log_(log), runtime_(runtime), state_(state), board_(board), diagnostics_(diagnostics) {}

  // From here on every failure in attempt comes to the dispatch.
  void arm() { armed_ = true; }

  // Runs op; a failure in it while the trap is armed comes here. Returns when op has completed,
  // or throws EndOfRun when the run ended in the dispatch. A failure that the dispatch cannot
  // take (trap not armed, dispatch already running, or raised by the dispatch itself) leaves as
  // the Error it is, for abandon.
  void attempt(const std::function<void()>& op);

  // The archive name (as given) is too long (no trap armed): the bad-output-file
  // entry, then the end.
  [[noreturn]] void too_long(std::string_view name);

  // A failure that nothing handled: the fatal error report, the archive put back (a failure
  // there is reported too). Never throws.
  void abandon(const Error& error);

 private:
  // Returns only when the failed operation is to be done again.
  void handle(const Error& error);
  // The run stops: its line on standard error, exit status 1.
  void stop(const Error& error);
  // One entry written on the log opened afresh for appending, whatever channel 1 held; then the end.
  [[noreturn]] void log_and_end(const std::function<void()>& write_entry);
  [[noreturn]] void end();

  Channels& channels_;
  ProcessLog& log_;
  Runtime& runtime_;
  RunState& state_;
  board::LiveBoard& board_;
  Diagnostics& diagnostics_;
  bool armed_ = false;
};

}  // namespace quarn
