// The processing log "process.log": the dated record of every run and of why a run stopped.
// Every entry is written on channel 1, one write sequence per line.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "channels/channels.h"
#include "platform/clock_services.h"
#include "run/run_files.h"

namespace quarn {

class ProcessLog {
 public:
  // Runs one operation under the failure trap, repeating it when the dispatch says so.
  using Attempt = std::function<void(const std::function<void()>&)>;

  ProcessLog(Channels& channels, platform::ClockServices& clock) : channels_(channels), clock_(clock) {}

  // Opening the log for the run: opened for reading (which only tests that it exists), closed,
  // and opened for appending on channel 1 for the rest of the run; a missing log is a failure
  // (53) that the dispatch answers with a new log.
  void open_for_run(const Attempt& attempt);

  // A new, empty log with the log-start entry, closed again.
  void start_new();

  void write_log_start();
  void write_run();
  void write_nothing_to_process();
  void write_bad_output_file();
  void write_printer_problems();
  // The run was stopped from outside (SIGTERM, SIGHUP); directly below the run entry when that
  // is the log's last, as printer problems are.
  void write_stopped(bool after_run_entry);
  void write_unexpected_error(std::uint16_t number);

 private:
  std::string today();
  void line(std::string_view text);
  // The message line and a rule of "=" as long as it.
  void ruled(const std::string& text);

  Channels& channels_;
  platform::ClockServices& clock_;
};

}  // namespace quarn
