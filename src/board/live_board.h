// The live board: what a run does so that it may run while the board's logon program adds
// registrations, while other runs (of this board, or of boards that share its archive) start,
// and while accounts that may not write the board look on; and so that a run that is killed
// loses nothing and repeats nothing. Written once, over the few primitives of each system
// (platform/board_services.h):
//
// - The board is kept for one run at a time (a lock beside the pending report), and the archive
//   too while a run appends to it (a lock beside the archive); only those who may write them can
//   hold those locks.
// - The pending report is taken by renaming it to a working name beside it (".taken") and held
//   so that no writer has it open; writers who open it by name from then on make a new one, for
//   the next run. A taken report that a run could not finish goes first in the next.
// - Before the first byte of its lines reaches the archive, a run makes a journal beside the
//   archive (".journal") durable: which file the archive is, where it ended, what appending may
//   write over, which report is moved and where it lies, the run's print job. Once the listing
//   is whole at the print scheduler the journal is marked so; then the report is deleted, and
//   the journal.
// - A run that finds a journal (its run was killed) puts the archive back only where its end is
//   exactly that run's lines or a part of them; where they are all there the report goes
//   instead; anything else stays. What it does is said on standard error.
// - A run that stops (a failure, a stop asked for) puts the archive back itself and gives the
//   report its name back.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "board/journal.h"
#include "board/killed_run.h"
#include "board/lock_file.h"
#include "channels/channels.h"
#include "channels/diagnostics.h"
#include "channels/requests.h"
#include "platform/services.h"
#include "platform/working_names.h"

namespace quarn::board {

// The working files, beside what each belongs to.
inline const platform::Beside kTaken{platform::kTakenSuffix, false, {}};      // the pending report while a run has it
inline const platform::Beside kBoardLock{platform::kLockSuffix, false, {}};   // the board's, beside the pending report
inline const platform::Beside kJournal{platform::kJournalSuffix, true, {}};   // beside the archive itself
inline const platform::Beside kArchiveLock{platform::kLockSuffix, true, {}};  // beside the archive itself
inline const platform::Beside kEntry{"", false, {}};                          // the name's own entry

// The refusal (75) of a report that a run took and could not finish, where it is none that a run
// may move: a run moves the one its journal named (named), or a file of one name of this
// account's or the board owner's (board) that nobody else may write. pending_report: the
// pending report's host name, which the sysop may give it back.
std::optional<Error> taken_report_refusal(const platform::FileFacts& taken, const platform::FileFacts& board,
                                          bool named, const std::string& pending_report);

class LiveBoard {
 public:
  using Where = Site;

  // pending_report: the pending report's DOS name.
  LiveBoard(Channels& channels, platform::Services& os, Diagnostics& diagnostics, std::string_view pending_report);
  ~LiveBoard() { release(); }
  LiveBoard(const LiveBoard&) = delete;
  LiveBoard& operator=(const LiveBoard&) = delete;

  // The archive's name as the run was given it, before anything else.
  void name_archive(std::string_view name) { archive_name_ = std::string(name); }

  // The board kept for this run alone, waiting while another run has it: 70 after the wait,
  // naming who keeps it; a stop meanwhile raises the stop.
  void lock(Where where = Where::current());
  // Before the pending report is opened: what a killed run of this board, or an earlier version,
  // left, put right (the journal beside the archive acted on, the earlier version's files).
  void recover(Where where = Where::current());
  // The pending report opened on channel `number`: the one a run took and could not finish
  // first, if it is one a run may move (75 if not), else the pending report itself (53 where
  // there is none).
  void open_report(int number, Where where = Where::current());
  // The archive opened for appending on channel `number` and kept for this run while it appends
  // (70 when another run keeps it past the wait); what a killed run of another board left beside
  // it put right first. 55 for an earlier version's working name.
  void open_archive(int number, Where where = Where::current());
  // The report taken: renamed, and held against writers (70 where one keeps it open past the
  // wait).
  void take_report(Where where = Where::current());
  // The journal made durable beside the archive (61 where the disk takes only part of it), the
  // report's new name with it.
  void make_journal(Where where = Where::current());
  // The report's channel read to its end (confirmed past its mark): where that end was, to tell
  // whether more came later. Never fails.
  void report_read();
  // The listing is whole at the print scheduler: the journal says so. Never fails.
  void listing_whole() noexcept;
  // After the report's and the log's channels are closed and the archive's made durable: the
  // report deleted (70 where more was written to it since it was read, 75 where it is
  // read-only), and the journal; the archive's channel let go.
  void finish(Where where = Where::current());
  // The run stops: the archive put back where this run may have appended to it (an archive it
  // made removed again), the report given back its name, the journal gone. A failure here is
  // raised like any other; the report and the journal then stay for the next run.
  void put_back_if_needed();
  // Lets go of everything: the report's hold, the locks. Never fails.
  void release() noexcept;

  // Whether the archive is a file that this run holds and may have to put back (not a device).
  bool holds_archive() const { return snapshot_.has_value(); }
  // Whether a stop (SIGTERM, SIGHUP) has been asked for.
  bool stop_requested() { return board_.stop_requested(); }

 private:
  // What a killed run left: its journal (read), where the journal lies, the archive it is for,
  // and where the run's report is: this board's (a name, and the place beside it) or another
  // board's (the place the journal keeps).
  struct KilledRun {
    ReadJournal journal;
    std::string journal_path;
    std::string journal_name;
    platform::Beside journal_beside;
    platform::FileId journal_id;
    std::string archive;
    std::string report_name;
    platform::Beside report_beside;
    std::string report_place;
  };
  // What was done about it.
  struct Settled {
    bool closed = false;        // the archive's channel was closed (the archive written back)
    bool report_stays = false;  // the killed run's report is moved again
    bool ours = false;          // that report is this board's
    platform::FileId report;
  };

  // The archive's canonical name, and whether it is a file (not a device): 55 for an earlier
  // version's working names.
  void name_the_archive();
  // A journal found beside the archive, acted on; the archive is open on channel `number` (-1:
  // there is no archive). Answers whether the archive's channel was closed.
  bool act_on_journal(int number);
  // What a killed run did to the archive (open on `number`, -1 for none), and what is done about
  // it: the archive put back, or the run's report deleted, or nothing; the journal goes, and the
  // sysop is told.
  Settled settle(int number, const KilledRun& killed);
  // The earlier version's files in the board.
  void recover_earlier_files();
  void remove_journal_of(const KilledRun& killed);
  // A working file under that place that no run of QUARN made: removed, and said.
  // more: what else is to be said of it.
  void remove_planted(const std::string& name, const platform::Beside& beside, const platform::FileFacts& there,
                      const std::string& more = "");
  // The archive, where it is an empty file that this run made (made: which, where known).
  void remove_made_archive(const platform::FileId& made) noexcept;
  void printer_cancel(const std::string& job) noexcept;
  void give_back_report() noexcept;
  void remove_journal() noexcept;

  Channels& channels_;
  platform::BoardServices& board_;
  platform::FileServices& files_;
  platform::HandleServices& handles_;
  platform::PrinterServices& printer_;
  Diagnostics& diagnostics_;
  Requests requests_;
  LockFile board_lock_;
  LockFile archive_lock_;
  std::string_view pending_report_;
  std::string report_;        // its canonical name
  std::string archive_name_;  // as given
  std::string archive_;       // its canonical name; empty for a device
  bool archive_named_ = false;
  int report_channel_ = 0;
  int archive_channel_ = 0;

  std::optional<platform::FileId> trusted_taken_;  // a taken report that a journal named
  bool report_taken_ = false;                      // the report channel reads the taken report
  platform::FileId report_id_;
  std::string report_entry_;  // the entry it was taken from, to give it back under
  platform::Handle report_hold_ = -1;
  std::uint64_t read_to_ = 0;
  bool read_to_end_ = false;

  std::optional<AppendSnapshot> snapshot_;
  std::optional<JournalRecord> journal_;  // this run's, once made (or being made)
  bool stuck_ = false;                    // putting back failed: everything stays as it is
};

}  // namespace quarn::board
