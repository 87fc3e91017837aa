// The failure dispatch: every failure after the banner is recorded in the processing log by the
// stage at which the run stopped, and the run ends; a missing log is started afresh and the
// failed operation done again.
#pragma once

#include "channels/channels.h"
#include "channels/runtime.h"
#include "run/archive_guard.h"
#include "run/process_log.h"
#include "run/run_state.h"

namespace quarn {

class Dispatch {
 public:
  Dispatch(Channels& channels, ProcessLog& log, Runtime& runtime, RunState& state, ArchiveGuard& guard)
      : channels_(channels), log_(log), runtime_(runtime), state_(state), guard_(guard) {}

  // Runs op; a failure in it while the trap is armed comes here. Returns when op has completed,
  // or throws EndOfRun when the run ended in the dispatch. A failure that the dispatch cannot
  // take (trap not armed, dispatch already running, or raised by the dispatch itself) leaves as
  // the Error it is, for the fatal error report.
  void attempt(const std::function<void()>& op);

  // The archive name is too long (stage 10, no trap armed): the bad-output-file entry, then the end.
  [[noreturn]] void too_long();

 private:
  // Returns only when the failed operation is to be done again.
  void handle(const Error& error);
  [[noreturn]] void end();

  Channels& channels_;
  ProcessLog& log_;
  Runtime& runtime_;
  RunState& state_;
  ArchiveGuard& guard_;
};

}  // namespace quarn
