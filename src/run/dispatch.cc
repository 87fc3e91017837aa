#include "run/dispatch.h"

#include "run/run_sequence.h"

namespace quarn {

void Dispatch::attempt(const std::function<void()>& op) {
  for (;;) {
    try {
      op();
      return;
    } catch (const Error& e) {
      if (!runtime_.trapping() || !state_.trap_armed || state_.handling) throw;
      handle(e);
    }
  }
}

void Dispatch::handle(const Error& error) {
  runtime_.set_pending(error.number());
  state_.handling = true;
  const std::uint16_t saved = runtime_.pending();
  guard_.put_back_if_needed();

  if (error.is_stop()) {
    channels_.close({kLogChannel});
    channels_.open(kLogName, kLogChannel, kDefaultRecordLength, Mode::append);
    log_.write_stopped(state_.run_entry_written);
    channels_.close({kLogChannel});
    end();
  }

  if (saved == err::file_not_found && state_.stage == stage::opening_log) {
    log_.start_new();
    state_.handling = false;
    runtime_.set_pending(0);
    return;
  }
  if (saved == err::file_not_found && state_.stage == stage::opening_report) {
    log_.write_nothing_to_process();
    end();
  }
  // A device fault is the printer's problem only when the printer reported it; a disk's write
  // fault is an unexpected error like any other.
  if (saved == err::device_fault && error.printer_fault()) {
    log_.write_printer_problems();
    channels_.close({kLogChannel, kReportChannel, kArchiveChannel});
    end();
  }
  channels_.close({kLogChannel});
  channels_.open(kLogName, kLogChannel, kDefaultRecordLength, Mode::append);
  log_.write_unexpected_error(runtime_.pending());
  channels_.close({kLogChannel});
  end();
}

void Dispatch::too_long() {
  state_.handling = true;
  channels_.open(kLogName, kLogChannel, kDefaultRecordLength, Mode::append);
  log_.write_bad_output_file();
  channels_.close({kLogChannel});
  end();
}

void Dispatch::end() { throw EndOfRun{}; }

}  // namespace quarn
