#include "run/run_sequence.h"

#include "channels/runtime.h"
#include "run/steps.h"
#include "run/sysop_contact.h"

namespace quarn {

namespace {

using namespace steps;

constexpr std::size_t kLinesBetweenSafePoints = 256;

}  // namespace

void RunSequence::execute(std::string_view tail) {
  ArchiveName archive = archive_name(tail);
  start(archive, tail);
  open_files(archive.name);
  move_and_finish();
}

void RunSequence::start(const ArchiveName& archive, std::string_view tail) {
  board_.name_archive(archive.name);
  if (archive.too_long) {
    state_.stage = Stage::name_too_long;
    diagnostics_.doing(kWaitingForBoard);
    board_.lock();
    dispatch_.too_long(name_as_given(tail));  // the screen is left alone
  }
  channels_.clear_screen();
  // Nothing is selected: the line goes to the screen.
  channels_.write_line("Running QUARN.EXE Version 1.0 " + std::string(contact::kMakersNotice));
  // Before anything of the board is touched: another run on it is waited for, and when it does
  // not end in time, the log is that run's, and this one ends with the fatal error report.
  diagnostics_.doing(kWaitingForBoard);
  board_.lock();

  dispatch_.arm();  // from here on every failure goes to the dispatch
}

void RunSequence::open_files(const std::string& archive) {
  state_.stage = Stage::opening_log;
  log_.open_for_run([this](const std::function<void()>& op) { step(kOpeningLog, op); });

  // The archive put right after a run that was killed, before the report is looked at: that
  // run's report may be the one to move again, or its lines may all be in the archive already.
  state_.stage = Stage::opening_archive;
  step(kRecovering, [&] { board_.recover(); });

  state_.stage = Stage::opening_report;
  // A report that an earlier run took and could not finish goes first.
  step(kOpeningReport, [&] { board_.open_report(kReportChannel); });

  state_.stage = Stage::opening_archive;
  // Held for this run alone until its journal is gone: a run of another board that shares the
  // archive waits, and finds the journal this one leaves if it does not end.
  step({.doing = kOpeningArchive.doing, .file = archive}, [&] { board_.open_archive(kArchiveChannel); });
  // Writers that open the report from now on make a new one; the journal is on the disk before
  // anything reaches the archive.
  step(kTakingReport, [&] { board_.take_report(); });
  step(kMakingJournal, [&] { board_.make_journal(); });
  step(kWritingRunEntry, [&] {  // before anything is printed or moved
    log_.write_run();
    state_.run_entry_written = true;
  });
}

void RunSequence::move_and_finish() {
  state_.stage = Stage::moving;
  // Lines after the report's end-of-file mark would never be read: found before anything is
  // printed or moved.
  step(kLookingPastTheMark, [&] { channels_.check_past_mark(kReportChannel); });
  step(kPrintingHeading, [&] { listing_.print_heading(); });
  step(kMovingLines, [&] { move_lines(); });
  step(kReadingToEnd, [&] {
    channels_.confirm_end(kReportChannel);
    board_.report_read();
  });
  step(kClosing, [&] {
    channels_.close({kLogChannel, kReportChannel});
    // Durable but still held: a run of another board that shares the archive must not find
    // this run's journal, with its report still there, as a killed run's. A device is closed
    // here, its failures answered before the report goes.
    if (board_.holds_archive()) {
      channels_.commit(kArchiveChannel);
    } else {
      channels_.close({kArchiveChannel});
    }
  });
  // Past its last write, a run that is asked to stop finishes instead. Every byte of the listing
  // at the printer (the whole job at the print scheduler) before the report goes: a run killed
  // after that has nothing left to print.
  dispatch_.attempt([&] {
    diagnostics_.doing(kFinishingListing);
    channels_.finish_printing();
    board_.listing_whole();
  });
  dispatch_.attempt([&] {
    diagnostics_.doing(kDeletingReport);
    board_.finish();
  });
}

void RunSequence::step(const Activity& activity, const std::function<void()>& op) {
  // Told afresh on every try: the dispatch tells its own work while it answers a failure.
  dispatch_.attempt([&] {
    diagnostics_.doing(activity);
    safe_point();
    op();
  });
}

void RunSequence::safe_point() {
  if (board_.stop_requested()) throw Error::stop();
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
  Diagnostics diagnostics(os, os);
  return run_program(os, tail, diagnostics);
}

int run_program(platform::Services& os, std::string_view tail, Diagnostics& diagnostics) {
  Channels channels(os);
  Runtime runtime(os, os, channels, diagnostics);
  RunState state;
  board::LiveBoard board(channels, os, diagnostics, kPendingReport);
  ProcessLog log(channels, os);
  Listing listing(channels, os);
  Dispatch dispatch(channels, log, runtime, state, board, diagnostics);
  RunSequence run(channels, log, listing, dispatch, state, board, diagnostics);

  runtime.start_up();
  try {
    run.execute(tail);
    runtime.normal_end();
  } catch (const EndOfRun&) {
    runtime.normal_end();
  } catch (const Error& e) {
    dispatch.abandon(e);
  }
  return runtime.finish([&] { board.release(); });
}

}  // namespace quarn
