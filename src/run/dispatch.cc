#include "run/dispatch.h"

#include "run/run_sequence.h"

namespace quarn {

void Dispatch::attempt(const std::function<void()>& op) {
  for (;;) {
    try {
      op();
      return;
    } catch (const Error& e) {
      if (!armed_ || handling_) throw;
      handle(e);
    }
  }
}

void Dispatch::handle(const Error& error) {
  handling_ = true;
  const std::uint16_t number = error.number();
  guard_.put_back_if_needed();

  if (error.is_stop()) log_and_end([&] { log_.write_stopped(state_.run_entry_written); });

  if (number == err::file_not_found && state_.stage == stage::opening_log) {
    log_.start_new();
    handling_ = false;
    return;
  }
  if (number == err::file_not_found && state_.stage == stage::opening_report) {
    guard_.drop_stale_journal();
    log_.write_nothing_to_process();
    end();
  }
  // A device fault is the printer's problem only when the printer reported it; a disk's write
  // fault is an unexpected error like any other.
  if (number == err::device_fault && error.printer_fault()) {
    log_.write_printer_problems();
    channels_.close({kLogChannel, kReportChannel, kArchiveChannel});
    end();
  }
  log_and_end([&] { log_.write_unexpected_error(number); });
}

void Dispatch::too_long() {
  handling_ = true;
  log_and_end([&] { log_.write_bad_output_file(); });
}

void Dispatch::log_and_end(const std::function<void()>& write_entry) {
  channels_.close({kLogChannel});  // nothing to close when the log was never opened
  channels_.open(kLogName, kLogChannel, kDefaultRecordLength, Mode::append);
  write_entry();
  channels_.close({kLogChannel});
  end();
}

void Dispatch::abandon(const Error& error) {
  runtime_.fatal(error);
  try {
    guard_.put_back_if_needed();
  } catch (const Error& again) {
    runtime_.fatal(again);
  }
}

void Dispatch::end() { throw EndOfRun{}; }

}  // namespace quarn
