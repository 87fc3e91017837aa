#include "run/check.h"

#include <functional>
#include <optional>
#include <vector>

#include "board/journal.h"
#include "board/live_board.h"
#include "board/lock_file.h"
#include "board/room.h"
#include "channels/canonical_name.h"
#include "channels/catalogue.h"
#include "channels/channels.h"
#include "channels/diagnostics.h"
#include "channels/requests.h"
#include "run/archive_name.h"
#include "run/process_log.h"
#include "run/run_files.h"
#include "run/steps.h"

namespace quarn {

namespace {

using platform::FileFacts;
using platform::Look;

using platform::kPastAPosition;
using platform::kPositionLimit;

// Where in the run's order a failure would be met: the first of them is the verdict's.
enum class At : std::uint8_t {
  board,
  log,
  name,
  recovering,
  report,
  archive,
  taking,
  journal,
  past_mark,
  printing,
  deleting,
};

class Checker {
 public:
  // The channels read the report as a run would; the rest is looked at through the roles alone.
  explicit Checker(platform::Services& os)
      : files_(os),
        handles_(os),
        board_(os),
        printer_(os),
        channels_(os),
        diagnostics_(os, os),
        requests_(os, os),
        locks_(os, requests_, diagnostics_) {}

  CheckAnswer run(std::string_view tail) {
    archive_ = archive_name(tail);
    given_ = name_as_given(tail);
    board();
    lock();
    log();
    bool pending = report();
    archive(pending);
    printer(pending);
    journal();
    CheckAnswer answer;
    answer.text = text_;
    answer.goes_through = verdict_.empty();
    if (!answer.goes_through) {
      answer.text += verdict_ + "\n";
    } else {
      std::string waits;
      for (const std::string& wait : waits_) waits += (waits.empty() ? "A run would wait for " : ", and for ") + wait;
      answer.text += (waits.empty() ? "A run would go through" : waits + ", and then go through") +
                     (pending ? ".\n" : ": there are no entries to process.\n");
    }
    return answer;
  }

 private:
  void say(std::string_view label, const std::string& text) {
    std::string line = label.empty() ? std::string() : std::string(label) + ":";
    line.resize(10, ' ');
    text_ += line + text + "\n";
  }
  // A failure that a run would meet at that step, told as the run tells it on standard error;
  // fatal: the log could not record it either (the fatal error report). The first in the run's
  // order is the verdict.
  void would_fail(At at, const Activity& step, const Error& error, bool fatal = false) {
    if (!verdict_.empty() && at >= verdict_at_) return;
    diagnostics_.doing(step);
    verdict_ =
        (fatal ? "A run would end in the fatal error report: " : "A run would stop: ") + diagnostics_.describe(error);
    verdict_at_ = at;
  }
  void would_end(At at, const std::string& why) {
    if (!verdict_.empty() && at >= verdict_at_) return;
    verdict_ = "A run would stop: " + why;
    verdict_at_ = at;
  }
  // The canonical and host names of a DOS name; an Error where it has none.
  std::string canonical(std::string_view name) { return channels_.canonical(name); }
  std::string host(const std::string& canonical) { return files_.host_name(canonical); }

  void board() {
    try {
      report_ = canonical(kPendingReport);
      say("board", host(report_.substr(0, report_.find_last_of("\\/") + 1)));
    } catch (const Error& e) {
      say("board", "the working directory cannot be had");
      would_fail(At::board, steps::kWaitingForBoard, e, true);
    }
  }

  void lock() {
    if (report_.empty()) return;
    if (std::optional<platform::LockHolder> holder = board_.lock_holder(report_, board::kBoardLock)) {
      wait_for(board::holder_text(*holder), "the board", platform::Wait::board);
      say("lock", "a run would wait for " + waits_.back() +
                      "; past that it ends in the fatal error report, error 70 (Permission denied)");
      return;
    }
    if (std::optional<Error> refused = locks_.refusal(report_, board::kBoardLock)) {
      say("lock",
          board_.look_beside(report_, board::kBoardLock).path + ": cannot be had: " + diagnostics_text(*refused));
      would_fail(At::board, steps::kWaitingForBoard, *refused, true);
      return;
    }
    say("lock", "no other run has the board");
  }

  // Another run has the board or the archive: a run waits for it, up to the wait's bound.
  void wait_for(const std::string& holder, std::string_view what, platform::Wait wait) {
    waits_.push_back(holder + " to let go of " + std::string(what) + ", up to " +
                     platform::seconds_text(board_.wait_bound(wait)));
  }

  // The archive's own lock, where it is not the board's: held by a run of another board that
  // shares the archive, or one that cannot be had.
  void archive_lock(const std::string& name, bool pending) {
    const FileFacts lock = board_.look_beside(name, board::kArchiveLock);
    if (lock.path == board_.look_beside(report_, board::kBoardLock).path) return;
    if (std::optional<platform::LockHolder> holder = board_.lock_holder(name, board::kArchiveLock)) {
      wait_for(board::holder_text(*holder), "the archive", platform::Wait::file);
      archive_lock_line_ =
          "a run would wait for " + waits_.back() + "; past that it stops, error 70 (Permission denied)";
      return;
    }
    if (std::optional<Error> refused = locks_.refusal(name, board::kArchiveLock)) {
      archive_lock_line_ = lock.path + ": cannot be had: " + diagnostics_text(*refused);
      if (pending) would_fail(At::archive, {.doing = steps::kOpeningArchive.doing, .file = archive_.name}, *refused);
    }
  }

  void log() {
    std::string name;
    Look look;
    try {
      name = canonical(kLogName);
      look = files_.look(name);
    } catch (const Error& e) {
      would_fail(At::log, steps::kOpeningLog, e, true);
      return;
    }
    const std::string where = host(name);
    try {
      // The log is opened for appending as the run opens it (a missing one is made).
      channels_.probe_open(kLogName, Mode::append);
    } catch (const Error& e) {
      say("log", where + ": cannot be appended to");
      would_fail(At::log, steps::kOpeningLog, e, true);
      return;
    }
    if (look.kind == Look::Kind::missing) {
      say("log", where + ": none yet; a run would start a new one");
    } else if (look.kind == Look::Kind::file && look.size >= kPositionLimit) {
      say("log", where + ": 4 GiB or more, which a run cannot append to");
      would_fail(At::log, steps::kOpeningLog, Error(err::bad_record_number).because({"", 0, where, kPastAPosition}),
                 true);
    } else {
      say("log", where + ": can be appended to");
    }
  }

  // Answers whether a run would find a pending report: one a run took and could not finish
  // first, else the pending report itself.
  bool report() {
    if (report_.empty()) return false;
    FileFacts taken = board_.look_beside(report_, board::kTaken);
    const Look waiting = files_.look(report_);
    std::string named_removed;
    if (taken.kind != FileFacts::Kind::missing && taken.kind != FileFacts::Kind::file) {
      named_removed = taken.path;  // no file at all: a run removes it, and goes on
      taken = FileFacts{};
    }
    if (taken.kind == FileFacts::Kind::missing && waiting.kind != Look::Kind::file &&
        waiting.kind != Look::Kind::device && waiting.kind != Look::Kind::other) {
      if (!named_removed.empty()) say("", named_removed + ": no file, which a run would remove");
      say("report", host(report_) + ": none; a run would log \"No entries to process\"");
      return false;
    }
    const bool goes_first = taken.kind == FileFacts::Kind::file;
    std::string where = goes_first ? taken.path : waiting.path.empty() ? host(report_) : waiting.path;
    if (goes_first) where += ", taken by an earlier run that could not finish: it goes first";
    if (goes_first) {
      if (std::optional<Error> refused =
              board::taken_report_refusal(taken, board_.board_facts(), named_by_journal(taken), host(report_))) {
        say("report", where + ": " + diagnostics_text(*refused));
        would_fail(At::report, steps::kOpeningReport, *refused);
        return true;
      }
    }
    // A report that is no regular file is refused as the run takes it.
    if (!goes_first && waiting.kind != Look::Kind::file) {
      say("report", where + ": not a file");
      would_fail(At::taking, steps::kTakingReport,
                 Error(err::path_file_access_error).because({"take_report", 0, waiting.path, "not a regular file"}));
      return true;
    }
    const std::uint64_t bytes = goes_first ? taken.size : waiting.size;
    report_bytes_ = bytes;
    try {
      say("report", where + ": " + std::to_string(bytes) + " bytes, " + count_lines(goes_first) + " to move");
    } catch (const Error& e) {
      say("report", where + ": cannot be read");
      would_fail(e.number() == err::input_past_end ? At::past_mark : At::report,
                 e.number() == err::input_past_end ? steps::kLookingPastTheMark : steps::kOpeningReport, e);
      return true;
    }
    // The owner-write bit is DOS's read-only attribute: a read-only report is read, not deleted.
    if (goes_first ? taken.read_only : !waiting.writable) {
      would_fail(
          At::deleting, steps::kDeletingReport,
          Error(err::path_file_access_error)
              .because({"drop_report", 0, goes_first ? taken.path : host(report_) + ".taken", "a read-only file"}));
    }
    if (board_.grants_no_leases(report_)) {
      say("", "its file system grants no leases: a writer that has it open without locking it is not waited for");
    }
    if (goes_first && waiting.kind == Look::Kind::file) say("", host(report_) + " waits for the run after that");
    return true;
  }

  // Whether a journal that a run would act on names the taken report (the killed run's).
  bool named_by_journal(const FileFacts& taken) {
    std::optional<board::ReadJournal> read = readable_journal();
    return read && read->state == board::ReadJournal::State::whole &&
           platform::same_file_kept(read->record.report, taken.id);
  }

  // The journal beside the archive, where this account may read it.
  std::optional<board::ReadJournal> readable_journal() {
    if (archive_.too_long || device_form(archive_.name)) return std::nullopt;
    try {
      const std::string archive = canonical(archive_.name);
      if (board_.look_beside(archive, board::kJournal).kind != FileFacts::Kind::file) return std::nullopt;
      platform::Handle h = board_.open_beside(archive, board::kJournal, platform::Opening::read);
      std::string text;
      std::vector<std::uint8_t> piece(4096);
      try {
        for (std::size_t got;
             text.size() < std::size_t{64} * 1024 && (got = handles_.read(h, piece.data(), piece.size())) > 0;) {
          text.append(reinterpret_cast<const char*>(piece.data()), got);
        }
      } catch (...) {
      }
      handles_.close(h);
      return board::read_journal(text);
    } catch (...) {
      return std::nullopt;
    }
  }

  // The lines a run would move, read as it reads them; a run that would find data after the
  // end-of-file mark stops there. taken: the report a run took goes first.
  std::string count_lines(bool taken) {
    if (taken) {
      channels_.open_on(kReportChannel, board_.open_beside(report_, board::kTaken, platform::Opening::read), Mode::read,
                        report_);
    } else {
      channels_.open(kPendingReport, kReportChannel, kDefaultRecordLength, Mode::read);
    }
    channels_.check_past_mark(kReportChannel);
    std::string spare;
    std::uint64_t lines = 0;
    while (!channels_.at_end(kReportChannel)) {
      channels_.read_line(kReportChannel, spare);
      ++lines;
    }
    channels_.confirm_end(kReportChannel);
    channels_.close({kReportChannel});
    return std::to_string(lines) + (lines == 1 ? " line" : " lines");
  }

  // The archive, and then its lock's line.
  void archive(bool pending) {
    archive_itself(pending);
    if (!archive_lock_line_.empty()) say("", archive_lock_line_);
  }

  void archive_itself(bool pending) {
    if (archive_.too_long) {
      say("archive", "the name is longer than " + std::to_string(kArchiveNameLimit) + " bytes");
      would_end(At::name, too_long_text(given_));
      return;
    }
    const std::string given = "\"" + archive_.name + "\"";
    const Activity opening{.doing = steps::kOpeningArchive.doing, .file = archive_.name};
    auto blocked = [&](const std::string& what, const Error& e) {
      say("archive", what + ": " + diagnostics_text(e));
      if (pending) would_fail(At::archive, opening, e);
    };
    std::optional<Kind> device = device_form(archive_.name);
    std::string name;
    Look look;
    try {
      if (!device) {
        name = canonical(archive_.name);
        look = files_.look(name);
        for (std::string_view earlier : {board::kEarlierJournal, board::kEarlierTakenReport}) {
          if (name == canonical(earlier)) {
            throw Error(err::file_already_open)
                .concerning(name,
                            "the name of a working file of an earlier version of QUARN, which no archive may have");
          }
        }
        if (is_working_file(name, look)) {
          throw Error(err::file_already_open).concerning(name, "the run has it open already, as another of its files");
        }
      }
    } catch (const Error& e) {
      blocked(device ? given : host(name), e);
      return;
    }
    if (!device && look.kind != Look::Kind::device) archive_lock(name, pending);
    try {
      // Opened for appending as the run opens it (a missing one is made).
      channels_.probe_open(archive_.name, Mode::append);
    } catch (const Error& e) {
      blocked(device ? given : host(name), e);
      return;
    }
    if (device) {
      say("archive", given + ": a device, written to");
      return;
    }
    const std::string where = host(name);
    if (look.kind == Look::Kind::device) {
      say("archive", where + ": a device, can be written to");
      return;
    }
    if (look.kind == Look::Kind::file && look.size >= kPositionLimit) {
      blocked(where, Error(err::bad_record_number).because({"", 0, where, kPastAPosition}));
      return;
    }
    say("archive", look.kind == Look::Kind::missing
                       ? where + ": a new file, which a run would make"
                       : where + ": " + std::to_string(look.size) + " bytes, can be appended to");
    // Room for the journal and the lines, as a run asks before it makes the journal.
    if (pending) {
      if (std::optional<Error> short_of_room = board::room_refusal(board_, name, report_bytes_)) {
        say("", diagnostics_text(*short_of_room));
        would_fail(At::journal, steps::kMakingJournal, *short_of_room);
      }
    }
  }

  // An error's own words, without the run's step: "error 75 (Path/File access error): a directory".
  std::string diagnostics_text(const Error& e) {
    std::string text = "error " + std::to_string(e.number()) + " (" + message_text(e.number()) + ")";
    if (!e.account().reason.empty()) text += ": " + e.account().reason;
    return text;
  }

  // The archive is the log or the pending report under another name (a link), or the report a
  // run took.
  bool is_working_file(const std::string& name, const Look& look) {
    auto same = [&](const platform::FileId& there) {
      return look.id.known() && there.device == look.id.device && there.inode == look.id.inode;
    };
    for (std::string_view other : {kLogName, kPendingReport}) {
      try {
        std::string canonical_other = canonical(other);
        if (canonical_other == name || same(files_.look(canonical_other).id)) return true;
        if (other == kPendingReport && same(board_.look_beside(canonical_other, board::kTaken).id)) return true;
      } catch (const Error&) {
      }
    }
    return false;
  }

  void printer(bool pending) {
    platform::PrinterLook look = printer_.look_printer();
    if (look.name.empty()) look.name = "no printer";
    if (look.ready) {
      say("printer", look.name + ": takes jobs");
      return;
    }
    say("printer", look.name + ": " + look.why);
    if (pending) {
      would_fail(At::printing, steps::kPrintingHeading,
                 Error(err::device_unavailable).because({"", 0, look.name, look.why}));
    }
  }

  // The archive's journal, which a run that was killed left beside it.
  void journal() {
    if (archive_.too_long || device_form(archive_.name)) return;
    try {
      FileFacts there = board_.look_beside(canonical(archive_.name), board::kJournal);
      if (there.kind == FileFacts::Kind::missing) return;
      if (there.kind != FileFacts::Kind::file) {
        say("journal", there.path + ": no journal (" +
                           (there.kind == FileFacts::Kind::link ? "a symbolic link" : "not a file") +
                           "), which a run would remove");
        return;
      }
      say("journal", there.path + ", left by a run that was killed: a run first puts the archive right");
    } catch (const Error&) {
    }
  }

  platform::FileServices& files_;
  platform::HandleServices& handles_;
  platform::BoardServices& board_;
  platform::PrinterServices& printer_;
  Channels channels_;
  Diagnostics diagnostics_;
  Requests requests_;
  board::LockFile locks_;  // takes nothing: asked only what taking would meet
  ArchiveName archive_;
  std::string given_;   // the archive's name as the sysop gave it
  std::string report_;  // the pending report's canonical name
  std::uint64_t report_bytes_ = 0;
  std::vector<std::string> waits_;  // for whom a run would wait
  std::string archive_lock_line_;
  std::string text_;
  std::string verdict_;
  At verdict_at_ = At::deleting;
};

}  // namespace

CheckAnswer check_run(platform::Services& os, std::string_view tail) { return Checker(os).run(tail); }

}  // namespace quarn
