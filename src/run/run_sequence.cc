#include "run/run_sequence.h"

#include "channels/runtime.h"
#include "run/archive_name.h"
#include "run/sysop_contact.h"

namespace quarn {

void RunSequence::execute(std::string_view tail) {
  ArchiveName archive = archive_name(tail);
  if (archive.too_long) {
    state_.stage = stage::name_too_long;
    dispatch_.too_long();  // the screen is left alone
  }
  channels_.clear_screen();
  // Nothing is selected: the line goes to the screen.
  channels_.write_line("Running QUARN.EXE Version 1.0 " + std::string(contact::kMakersNotice));

  state_.trap_armed = true;  // from here on every failure goes to the dispatch
  auto attempt = [this](const std::function<void()>& op) { dispatch_.attempt(op); };

  state_.stage = stage::opening_log;
  log_.open_for_run(attempt);

  state_.stage = stage::opening_report;
  attempt([&] { channels_.open(kPendingReport, kReportChannel, -1, Mode::read); });

  state_.stage = stage::opening_archive;
  attempt([&] {
    channels_.open(archive.name, kArchiveChannel, -1, Mode::append);
    guard_.watch(kArchiveChannel);
  });
  attempt([&] { log_.write_run(); });  // before anything is printed or moved

  state_.stage = stage::moving;
  attempt([&] { listing_.print_heading(); });
  attempt([&] { move_lines(); });
  attempt([&] { channels_.close({kLogChannel, kReportChannel, kArchiveChannel}); });
  attempt([&] {
    channels_.remove_files(kPendingReport);
    guard_.release();
  });
}

void RunSequence::move_lines() {
  std::string line;
  while (!channels_.at_end(kReportChannel)) {
    channels_.read_line(kReportChannel, line);
    channels_.select(kArchiveChannel);
    channels_.write_line(line);
    listing_.print_line(line);
  }
}

int run_program(platform::Services& os, std::string_view tail) {
  Channels channels(os);
  Runtime runtime(os, channels);
  RunState state;
  ArchiveGuard guard(channels, kPendingReport);
  ProcessLog log(channels, os);
  Listing listing(channels, os);
  Dispatch dispatch(channels, log, runtime, state, guard);
  RunSequence run(channels, log, listing, dispatch, state, guard);

  runtime.start_up();
  try {
    run.execute(tail);
    runtime.normal_end();
  } catch (const EndOfRun&) {
    runtime.normal_end();
  } catch (const Error& e) {
    runtime.fatal(e);
    // Abandoned: the archive is put back before the end steps close it.
    try {
      guard.put_back_if_needed();
    } catch (const Error& again) {
      runtime.fatal(again);
    }
  }
  return runtime.finish();
}

}  // namespace quarn
