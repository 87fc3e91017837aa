#include "run/check.h"

#include <functional>
#include <optional>

#include "board/journal.h"
#include "board/live_board.h"
#include "board/lock_file.h"
#include "channels/canonical_name.h"
#include "channels/catalogue.h"
#include "channels/channels.h"
#include "run/archive_name.h"
#include "run/process_log.h"
#include "run/run_files.h"

namespace quarn {

namespace {

using platform::Look;

// Files of 4 GiB or more cannot be appended to: a DOS file position does not reach their end.
constexpr std::uint64_t kPositionLimit = std::uint64_t{1} << 32;

std::string error_text(std::uint16_t number) {
  return "error " + std::to_string(number) + " (" + message_text(number) + ")";
}

// A working file's facts as a look at its name answers them.
Look look_of(const platform::FileFacts& f) {
  Look look;
  look.path = f.path;
  look.id = f.id;
  look.size = f.size;
  switch (f.kind) {
    case platform::FileFacts::Kind::missing: look.kind = Look::Kind::missing; break;
    case platform::FileFacts::Kind::file:
      look.kind = Look::Kind::file;
      look.writable = !f.read_only;
      break;
    case platform::FileFacts::Kind::directory: look.kind = Look::Kind::directory; break;
    default: look.kind = Look::Kind::other; break;
  }
  return look;
}

class Checker {
 public:
  // The channels read the report as a run would; the rest is looked at through the roles alone.
  explicit Checker(platform::Services& os) : files_(os), handles_(os), board_(os), printer_(os), channels_(os) {}

  CheckAnswer run(std::string_view tail) {
    board();
    lock();
    log();
    bool pending = report();
    archive(tail, pending);
    printer(pending);
    journal(tail);
    CheckAnswer answer;
    answer.text = text_;
    answer.goes_through = stop_.empty();
    if (!answer.goes_through) {
      answer.text += "A run would stop: " + stop_ + "\n";
    } else {
      answer.text +=
          pending ? "A run would go through.\n" : "A run would go through: there are no entries to process.\n";
    }
    return answer;
  }

 private:
  void say(std::string_view label, const std::string& text) {
    std::string line = label.empty() ? std::string() : std::string(label) + ":";
    line.resize(10, ' ');
    text_ += line + text + "\n";
  }
  // The first thing that would stop a run, in the run's order, is the verdict's reason.
  void stops(const std::string& why) {
    if (stop_.empty()) stop_ = why;
  }
  // The canonical and host names of a DOS name; an Error where it has none.
  std::string canonical(std::string_view name) { return channels_.canonical(name); }
  std::string host(const std::string& canonical) { return files_.host_name(canonical); }

  void board() {
    try {
      std::string report = canonical(kPendingReport);
      say("board", host(report.substr(0, report.find_last_of("\\/") + 1)));
    } catch (const Error& e) {
      say("board", "the working directory cannot be had: " + error_text(e.number()));
      stops(error_text(e.number()) + ": the working directory cannot be had");
    }
  }

  void lock() {
    std::optional<platform::LockHolder> holder;
    try {
      holder = board_.lock_holder(canonical(kPendingReport), board::kBoardLock);
    } catch (const Error&) {
    }
    if (!holder) {
      say("lock", "no other run has the board");
      return;
    }
    const std::string who = board::holder_text(*holder);
    say("lock", who + " has the board now; a run would wait for it, up to 60 seconds");
    stops(who + " has the board; a run would wait up to 60 seconds for it, and then end in the fatal error report " +
          error_text(err::permission_denied));
  }

  void log() {
    std::string name;
    Look look;
    try {
      name = canonical(kLogName);
      look = files_.look(name);
    } catch (const Error& e) {
      stops(error_text(e.number()) + " on the log");
      return;
    }
    const std::string where = host(name);
    if (look.kind == Look::Kind::missing || look.kind == Look::Kind::no_path) {
      if (look.writable) {
        say("log", where + ": none yet; a run would start a new one");
      } else {
        say("log", where + ": none, and none can be made there");
        stops(error_text(err::path_file_access_error) + ": no log can be made at " + where);
      }
      return;
    }
    if (look.kind == Look::Kind::file && look.size >= kPositionLimit) {
      say("log", where + ": 4 GiB or more, which a run cannot append to");
      stops("the fatal error report " + error_text(err::bad_record_number) + ": the log " + where +
            " is 4 GiB or more");
    } else if ((look.kind == Look::Kind::file || look.kind == Look::Kind::device) && look.writable) {
      say("log", where + ": can be appended to");
    } else {
      say("log", where + ": cannot be appended to");
      stops("the fatal error report " + error_text(err::path_file_access_error) + ": the log " + where +
            " cannot be appended to");
    }
  }

  // Answers whether a run would find a pending report: one an earlier run took and could not
  // finish first (under its working name, or under the name an earlier version gave it), else
  // the pending report itself.
  bool report() {
    std::string waiting, earlier_name;
    Look taken, earlier, waiting_look;
    try {
      waiting = canonical(kPendingReport);
      earlier_name = canonical(board::kEarlierTakenReport);
      taken = look_of(board_.look_beside(waiting, board::kTaken));
      earlier = files_.look(earlier_name);
      waiting_look = files_.look(waiting);
    } catch (const Error& e) {
      stops(error_text(e.number()) + " on the pending report");
      return false;
    }
    auto there = [](const Look& look) { return look.kind != Look::Kind::missing && look.kind != Look::Kind::no_path; };
    // An earlier version's taken report: a run takes it, unless it is a journal left under its name.
    bool earlier_report =
        there(earlier) && earlier.kind == Look::Kind::file && !journal_bytes(board::kEarlierTakenReport);
    if (!there(taken) && !earlier_report && !there(waiting_look)) {
      say("report", host(waiting) + ": none; a run would log \"No entries to process\"");
      return false;
    }
    const bool goes_first = there(taken) || earlier_report;
    const Look& look = there(taken) ? taken : earlier_report ? earlier : waiting_look;
    std::string where = look.path.empty() ? host(waiting) : look.path;
    if (goes_first) where += ", taken by an earlier run that could not finish: it goes first";
    if (look.kind != Look::Kind::file) {
      say("report", where + ": not a file");
      stops(error_text(err::path_file_access_error) + ": the pending report " + look.path +
            (there(taken) ? " is not QUARN's own working file" : " is not a file"));
      return true;
    }
    try {
      say("report", where + ": " + std::to_string(look.size) + " bytes, " +
                        count_lines(there(taken) || !earlier_report ? std::string_view() : board::kEarlierTakenReport) +
                        " to move");
    } catch (const Error& e) {
      say("report", where + ": cannot be read");
      stops(error_text(e.number()) + " reading the pending report " + look.path + reason(e));
      return true;
    }
    if (!look.writable) {
      stops(error_text(err::path_file_access_error) + ": the pending report " + look.path +
            " is read-only and cannot be deleted; a run would move and print its lines, then put the archive back");
    }
    if (board_.grants_no_leases(waiting)) {
      say("", "its file system grants no leases: a writer that has it open without locking it is not waited for");
    }
    if (goes_first && there(waiting_look)) {
      say("", host(waiting) + " waits for the run after that");
    }
    return true;
  }

  // Whether the earlier version's working file of that name holds a journal (whole or cut short).
  bool journal_bytes(std::string_view name) {
    try {
      platform::Handle h = board_.open_beside(canonical(name), board::kEntry, platform::Opening::read);
      std::vector<std::uint8_t> start(64);
      std::size_t got = 0;
      try {
        got = handles_.read(h, start.data(), start.size());
      } catch (...) {
      }
      handles_.close(h);
      return board::looks_like_journal(std::string_view(reinterpret_cast<const char*>(start.data()), got));
    } catch (...) {
      return false;
    }
  }

  // The lines a run would move, read as it reads them; a run that would find data after the
  // end-of-file mark stops there.
  // earlier: the name an earlier version left its taken report under, where that goes first;
  // empty: the report as the run opens it (its own taken report first).
  std::string count_lines(std::string_view earlier) {
    if (earlier.empty()) {
      const std::string report = canonical(kPendingReport);
      if (board_.look_beside(report, board::kTaken).kind != platform::FileFacts::Kind::missing) {
        channels_.open_on(kReportChannel, board_.open_beside(report, board::kTaken, platform::Opening::read),
                          Mode::read, report);
      } else {
        channels_.open(kPendingReport, kReportChannel, kDefaultRecordLength, Mode::read);
      }
    } else {
      channels_.open(earlier, kReportChannel, kDefaultRecordLength, Mode::read);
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

  static std::string reason(const Error& e) { return e.account().reason.empty() ? "" : ": " + e.account().reason; }

  void archive(std::string_view tail, bool pending) {
    ArchiveName archive = archive_name(tail);
    auto blocked = [&](const std::string& what, const std::string& why) {
      say("archive", what + ": " + why);
      if (pending) stops(why + " (the archive " + what + ")");
    };
    if (archive.too_long) {
      say("archive", "the name is longer than 13 bytes");
      stops("Bad Output File: the archive name is longer than 13 bytes");
      return;
    }
    const std::string given = "\"" + archive.name + "\"";
    if (std::optional<Kind> device = device_form(archive.name)) {
      if (*device == Kind::pipe) {
        blocked(given, error_text(err::feature_removed));
      } else if (*device != Kind::com1 && *device != Kind::com2) {
        blocked(given, error_text(err::bad_file_mode) + ": a device that cannot be appended to");
      } else {
        say("archive", given + ": the serial port");
      }
      return;
    }
    std::string name;
    Look look;
    try {
      CanonicalName canonical_archive = canonical_name(files_, archive.name);
      if (canonical_archive.pattern) throw Error(err::bad_file_name);
      name = canonical_archive.name;
      look = files_.look(name);
    } catch (const Error& e) {
      blocked(given, error_text(e.number()) + reason(e));
      return;
    }
    const std::string where = host(name);
    if (is_working_file(name, look)) {
      blocked(where, error_text(err::file_already_open) + ": the log or the pending report itself");
      return;
    }
    archive_at(where, look, blocked);
  }

  // What the archive's name stands for, as a run would meet it.
  void archive_at(const std::string& where, const Look& look,
                  const std::function<void(const std::string&, const std::string&)>& blocked) {
    switch (look.kind) {
      case Look::Kind::file:
        if (look.size >= kPositionLimit) {
          blocked(where, error_text(err::bad_record_number) + ": 4 GiB or more");
        } else if (!look.writable) {
          blocked(where, error_text(err::path_file_access_error) + ": read-only, cannot be appended to");
        } else {
          say("archive", where + ": " + std::to_string(look.size) + " bytes, can be appended to");
        }
        return;
      case Look::Kind::missing:
        if (look.writable) {
          say("archive", where + ": a new file, which a run would make");
        } else {
          blocked(where, error_text(err::path_file_access_error) + ": it cannot be made there");
        }
        return;
      case Look::Kind::no_path:
        blocked(where, error_text(err::path_not_found) + ": a directory on its way is missing");
        return;
      case Look::Kind::directory: blocked(where, error_text(err::path_file_access_error) + ": a directory"); return;
      case Look::Kind::device:
        if (look.writable) {
          say("archive", where + ": a device, can be written to");
        } else {
          blocked(where, error_text(err::device_unavailable) + ": a device that is not there or cannot be written");
        }
        return;
      case Look::Kind::other: blocked(where, error_text(err::path_file_access_error) + ": not a file"); return;
      case Look::Kind::refused: blocked(where, error_text(err::path_file_access_error) + ": " + look.why); return;
    }
  }

  // The archive is the log or the pending report under its own or another name (a link), or one
  // of the run's working files.
  bool is_working_file(const std::string& name, const Look& look) {
    auto same = [&](const Look& there) {
      return look.id.known() && there.id.device == look.id.device && there.id.inode == look.id.inode;
    };
    for (std::string_view other : {kLogName, kPendingReport}) {
      try {
        std::string canonical_other = canonical(other);
        if (canonical_other == name || same(files_.look(canonical_other))) return true;
        if (other == kPendingReport && same(look_of(board_.look_beside(canonical_other, board::kTaken)))) return true;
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
    if (pending) stops(error_text(err::device_unavailable) + " at the first print: " + look.name + ": " + look.why);
  }

  // The archive's journal, which a run that was killed left beside it.
  void journal(std::string_view tail) {
    ArchiveName archive = archive_name(tail);
    if (archive.too_long) return;
    try {
      Look look = look_of(board_.look_beside(canonical(archive.name), board::kJournal));
      if (look.kind == Look::Kind::missing || look.kind == Look::Kind::no_path) return;
      say("journal", look.path + ", left by a run that was killed: a run first puts the archive back");
    } catch (const Error&) {
    }
  }

  platform::FileServices& files_;
  platform::HandleServices& handles_;
  platform::BoardServices& board_;
  platform::PrinterServices& printer_;
  Channels channels_;
  std::string text_;
  std::string stop_;
};

}  // namespace

CheckAnswer check_run(platform::Services& os, std::string_view tail) { return Checker(os).run(tail); }

}  // namespace quarn
