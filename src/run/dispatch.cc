#include "run/dispatch.h"

#include "run/archive_name.h"
#include "run/run_files.h"

namespace quarn {

void Dispatch::attempt(const std::function<void()>& op) {
  for (;;) {
    try {
      op();
      return;
    } catch (const Error& e) {
      if (!armed_) throw;
      handle(e);
    }
  }
}

namespace {
constexpr Activity kPuttingBack{.doing = "putting the archive back", .on = " at "};
constexpr Activity kStartingLog{.doing = "starting a new log", .file = kLogName};
constexpr Activity kRecording{.doing = "recording the stop in the log", .file = kLogName};
constexpr Activity kRecordingNothing{.doing = "recording that there was nothing to process", .file = kLogName};
constexpr Activity kClosing{.doing = "closing"};
}  // namespace

void Dispatch::handle(const Error& error) {
  const std::uint16_t number = error.number();
  const bool no_log = !error.is_stop() && number == err::file_not_found && state_.stage == Stage::opening_log;
  const bool no_report = !error.is_stop() && number == err::file_not_found && state_.stage == Stage::opening_report;
  // Said before anything else is tried, so that a failure while the stop is recorded (a fatal
  // error report) follows the reason for the stop.
  if (!no_log && !no_report) stop(error);
  diagnostics_.doing(kPuttingBack);
  board_.put_back_if_needed();

  if (error.is_stop()) log_and_end([&] { log_.write_stopped(state_.run_entry_written); });

  if (no_log) {
    diagnostics_.doing(kStartingLog);
    log_.start_new();
    return;
  }
  if (no_report) {
    diagnostics_.doing(kRecordingNothing);
    log_.write_nothing_to_process();
    end();
  }
  // A device fault is the printer's problem only when the printer reported it; a disk's write
  // fault is an unexpected error like any other.
  if (number == err::device_fault && error.printer_fault()) {
    diagnostics_.doing(kRecording);
    log_.write_printer_problems();
    diagnostics_.doing(kClosing);
    channels_.close({kLogChannel, kReportChannel, kArchiveChannel});
    end();
  }
  log_and_end([&] { log_.write_unexpected_error(number); });
}

void Dispatch::stop(const Error& error) {
  runtime_.stopped();
  diagnostics_.failure(error);
}

void Dispatch::too_long(std::string_view name) {
  runtime_.stopped();
  diagnostics_.notice(too_long_text(name));
  log_and_end([&] { log_.write_bad_output_file(); });
}

void Dispatch::log_and_end(const std::function<void()>& write_entry) {
  diagnostics_.doing(kRecording);
  channels_.close({kLogChannel});  // nothing to close when the log was never opened
  channels_.open(kLogName, kLogChannel, kDefaultRecordLength, Mode::append);
  write_entry();
  channels_.close({kLogChannel});
  end();
}

void Dispatch::abandon(const Error& error) {
  runtime_.fatal(error);
  try {
    board_.put_back_if_needed();
  } catch (const Error& again) {
    runtime_.fatal(again);
  }
}

void Dispatch::end() { throw EndOfRun{}; }

}  // namespace quarn
