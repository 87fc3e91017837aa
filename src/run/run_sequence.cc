#include "run/run_sequence.h"

#include "channels/runtime.h"
#include "run/archive_name.h"
#include "run/sysop_contact.h"

namespace quarn {

namespace {
constexpr std::size_t kLinesBetweenSafePoints = 256;
}  // namespace

void RunSequence::execute(std::string_view tail) {
  ArchiveName archive = archive_name(tail);
  guard_.name_archive(archive.name);
  if (archive.too_long) {
    state_.stage = stage::name_too_long;
    channels_.lock_board();
    dispatch_.too_long();  // the screen is left alone
  }
  channels_.clear_screen();
  // Nothing is selected: the line goes to the screen.
  channels_.write_line("Running QUARN.EXE Version 1.0 " + std::string(contact::kMakersNotice));
  // Before anything of the board is touched: another run on it is waited for, and when it does
  // not end in time, the log is that run's, and this one ends with the fatal error report.
  channels_.lock_board();

  dispatch_.arm();  // from here on every failure goes to the dispatch
  auto attempt = [this](const std::function<void()>& op) {
    dispatch_.attempt([&] {
      safe_point();
      op();
    });
  };

  state_.stage = stage::opening_log;
  log_.open_for_run(attempt);

  state_.stage = stage::opening_report;
  attempt([&] { guard_.adopt_earlier_files(); });
  // A report that an earlier run took and could not finish goes first.
  attempt([&] { guard_.open_report(kReportChannel); });

  state_.stage = stage::opening_archive;
  attempt([&] {
    // Held for this run alone until it is closed: a run of another board that shares the
    // archive waits, and finds the journal this one leaves if it does not end.
    channels_.open_held(archive.name, kArchiveChannel);
    // After a killed run: the archive put back first.
    guard_.watch(kArchiveChannel, archive.name, kReportChannel);
  });
  // Writers that open the report from now on make a new one; the journal is on the disk before
  // anything reaches the archive.
  attempt([&] { guard_.take_report(kReportChannel); });
  attempt([&] {  // before anything is printed or moved
    log_.write_run();
    state_.run_entry_written = true;
  });

  state_.stage = stage::moving;
  // Lines after the report's end-of-file mark would never be read: found before anything is
  // printed or moved.
  attempt([&] { channels_.check_past_mark(kReportChannel); });
  attempt([&] { listing_.print_heading(); });
  attempt([&] { move_lines(); });
  attempt([&] { channels_.confirm_end(kReportChannel); });
  attempt([&] { channels_.close({kLogChannel, kReportChannel, kArchiveChannel}); });
  // Past its last write, a run that is asked to stop finishes instead.
  dispatch_.attempt([&] { guard_.finish(); });
}

void RunSequence::safe_point() {
  if (channels_.stop_requested()) throw Error::stop();
}

void RunSequence::move_lines() {
  // A line's failure is located at the step that met it, whichever way the line went.
  const Channels::CopySites sites{
      .read = Channels::Where::current(),
      .write = Channels::Where::current(),
      .print = Channels::Where::current(),
  };
  std::string spare;
  std::size_t until_safe_point = kLinesBetweenSafePoints;
  while (!channels_.at_end(kReportChannel)) {
    // Ordinary lines go together; any other line goes by itself.
    std::size_t moved = channels_.copy_lines(kReportChannel, kArchiveChannel, until_safe_point, sites);
    if (moved == 0) {
      std::string_view line = channels_.read_line(kReportChannel, spare, sites.read);
      channels_.select(kArchiveChannel);
      channels_.write_line(line, sites.write);
      listing_.print_line(line, sites.print);
      moved = 1;
    }
    until_safe_point -= moved;
    if (until_safe_point == 0) {
      until_safe_point = kLinesBetweenSafePoints;
      safe_point();
    }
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
    dispatch.abandon(e);
  }
  return runtime.finish();
}

}  // namespace quarn
