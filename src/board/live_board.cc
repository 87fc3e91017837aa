#include "board/live_board.h"

#include <vector>

#include "board/room.h"
#include "board/waiting.h"
#include "channels/canonical_name.h"
#include "channels/located.h"
#include "channels/open_handle.h"

namespace quarn::board {

namespace {

using platform::FileFacts;
using Kind = FileFacts::Kind;
using platform::Removal;

// The channels on which the board reads what a killed run left: its archive, where that is not
// this run's own yet, and its report.
constexpr int kArchiveAside = 4;
constexpr int kKilledReport = 5;

// A working file is small; anything larger is no journal, and its start is enough to tell.
constexpr std::size_t kWorkingFileMost = std::size_t{64} * 1024;

std::string working_bytes(const Requests& requests, platform::Handle handle) {
  std::string out;
  std::vector<std::uint8_t> piece(4096);  // on the heap: a run may have little stack
  while (out.size() < kWorkingFileMost) {
    std::size_t got = requests.read(handle, piece.data(), piece.size(), false);
    if (got == 0) break;
    out.append(reinterpret_cast<const char*>(piece.data()), got);
  }
  return out;
}

bool own_working_file(const FileFacts& f) {
  return f.kind == Kind::file && f.names == 1 && f.own && f.other_writer.empty();
}

// Why a file found under a working file's name is none that a run made.
std::string not_made_by_a_run(const FileFacts& f) {
  switch (f.kind) {
    case Kind::link: return "a symbolic link";
    case Kind::directory: return "a directory";
    case Kind::other: return "not a regular file";
    default: break;
  }
  if (f.names != 1) return "a file with " + std::to_string(f.names) + " names";
  if (!f.other_writer.empty()) return "a file that " + f.other_writer + " may write";
  return "a file of " + f.owner_text + "'s";
}

}  // namespace

std::optional<Error> taken_report_refusal(const FileFacts& taken, const FileFacts& board, bool named,
                                          const std::string& pending_report) {
  const bool movable = taken.kind == Kind::file && taken.names == 1 && taken.other_writer.empty() &&
                       (taken.own || (!board.owner.empty() && taken.owner == board.owner));
  if (named || movable) return std::nullopt;
  return Error(err::path_file_access_error)
      .because(platform::HostAccount{"open", 0, taken.path,
                                     std::string(platform::kNotOwnWorkingFile) + " (" + not_made_by_a_run(taken) +
                                         "); a run moves none but its own: remove it, or rename it to " +
                                         pending_report + " if it holds registrations"});
}

LiveBoard::LiveBoard(Channels& channels, platform::Services& os, Diagnostics& diagnostics,
                     std::string_view pending_report)
    : channels_(channels),
      board_(os),
      files_(os),
      handles_(os),
      printer_(os),
      diagnostics_(diagnostics),
      requests_(os, os),
      board_lock_(os, requests_, diagnostics),
      archive_lock_(os, requests_, diagnostics),
      pending_report_(pending_report) {}

void LiveBoard::lock(Where where) {
  located(where, [&] {
    report_ = channels_.canonical(pending_report_);
    board_lock_.take(report_, kBoardLock, "", platform::Wait::board, "the board");
  });
}

void LiveBoard::name_the_archive() {
  if (archive_named_) return;
  archive_.clear();
  if (!device_form(archive_name_)) {
    std::string canonical = channels_.canonical(archive_name_);
    for (std::string_view earlier : {kEarlierJournal, kEarlierTakenReport}) {
      if (canonical == channels_.canonical(earlier)) {
        throw Error(err::file_already_open)
            .concerning(canonical,
                        "the name of a working file of an earlier version of QUARN, which no archive may have");
      }
    }
    if (files_.look(canonical).kind != platform::Look::Kind::device) archive_ = canonical;
  }
  archive_named_ = true;
}

void LiveBoard::remove_planted(const std::string& name, const platform::Beside& beside, const FileFacts& there,
                               const std::string& more) {
  requests_.on_board([&] { board_.remove_beside(name, beside, there.id, Removal::durable); });
  diagnostics_.notice("removed " + there.path + ", which no run of QUARN made (" + not_made_by_a_run(there) + more +
                      ")");
}

void LiveBoard::recover(Where where) {
  located(where, [&] {
    recover_earlier_files();
    // A name that is no archive's fails where the archive is opened, after the report is.
    try {
      name_the_archive();
    } catch (const Error&) {
      return;
    }
    if (archive_.empty() || board_.look_beside(archive_, kJournal).kind == Kind::missing) return;
    // A journal: the archive is kept for this run and looked at as the run will append to it.
    archive_lock_.take(archive_, kArchiveLock, archive_, platform::Wait::file, "the archive");
    if (files_.look(archive_).kind != platform::Look::Kind::file) {
      act_on_journal(-1);
      return;
    }
    channels_.open(archive_name_, kArchiveAside, kDefaultRecordLength, Mode::append);
    if (!act_on_journal(kArchiveAside)) channels_.close({kArchiveAside});
  });
}

bool LiveBoard::act_on_journal(int number) {
  FileFacts there = board_.look_beside(archive_, kJournal);
  if (there.kind == Kind::missing) return false;
  if (there.kind != Kind::file) {
    remove_planted(archive_, kJournal, there);
    return false;
  }
  // Only a journal of one who may write the archive can be a run's: one of anyone else's is no
  // journal, whatever it holds.
  auto writes_archive = [&](const FileFacts& f) {
    return f.own || (number >= 0 && board_.may_write_it(channels_.handle(number), f.owner));
  };
  if (!writes_archive(there)) {
    remove_planted(archive_, kJournal, there, ", who may not write the archive");
    return false;
  }
  platform::Handle opened = -1;
  try {
    opened = requests_.on_board([&] { return board_.open_beside(archive_, kJournal, platform::Opening::read); });
  } catch (const Error& e) {
    // One that this account may not read: its run's archive cannot be judged.
    throw Error(err::path_file_access_error)
        .because(platform::HostAccount{e.account().call, e.account().error, there.path,
                                       "a journal of " + there.owner_text +
                                           "'s, which this run may not read: its run was killed, and a run of that "
                                           "account's puts the archive right"});
  }
  OpenHandle handle(requests_, opened);
  // Decided on the handle: what was opened.
  FileFacts facts = requests_.on_board([&] { return board_.facts(handle.get()); });
  if (facts.kind != Kind::file || facts.names != 1 || !facts.other_writer.empty() || !writes_archive(facts)) {
    requests_.close_quietly(handle.release());
    remove_planted(archive_, kJournal, facts);
    return false;
  }
  const std::string text = working_bytes(requests_, handle.get());
  requests_.close_quietly(handle.release());
  KilledRun killed{read_journal(text), facts.path, archive_, kJournal, facts.id, archive_, {}, {}, {}};
  killed.report_name = report_;
  killed.report_beside = kTaken;
  killed.report_place = killed.journal.record.report_place;
  Settled settled = settle(number, killed);
  if (settled.report_stays && settled.ours) trusted_taken_ = settled.report;
  return settled.closed;
}

void LiveBoard::remove_journal_of(const KilledRun& killed) {
  try {
    // A journal that comes back after a power cut is looked at again, and goes again.
    requests_.on_board(
        [&] { board_.remove_beside(killed.journal_name, killed.journal_beside, killed.journal_id, Removal::lazy); });
  } catch (const Error& e) {
    if (e.number() != err::file_not_found) throw;  // gone already
  }
}

LiveBoard::Settled LiveBoard::settle(int number, const KilledRun& killed) {
  Settled settled;
  const ReadJournal& read = killed.journal;
  const std::string archive_host = files_.host_name(killed.archive);
  if (read.state == ReadJournal::State::cut_short) {  // its run never touched the archive
    remove_journal_of(killed);
    return settled;
  }
  if (read.state == ReadJournal::State::damaged) {
    remove_journal_of(killed);
    diagnostics_.notice("the journal " + killed.journal_path + " is damaged (its check does not hold): the archive " +
                        archive_host + " is left as it is");
    return settled;
  }
  const JournalRecord& record = read.record;
  auto cancel_job = [&] { printer_cancel(record.print_job); };
  if (number < 0) {
    cancel_job();
    remove_journal_of(killed);
    diagnostics_.notice("the journal " + killed.journal_path +
                        " was written for an archive that is no longer there: it goes");
    return settled;
  }
  const AppendSnapshot now = *channels_.snapshot(number);
  if (!platform::same_file_kept(record.snapshot.id, now.id)) {
    cancel_job();
    remove_journal_of(killed);
    diagnostics_.notice("the journal " + killed.journal_path +
                        " was written for another file of the name: the archive " + archive_host + " is left as it is");
    return settled;
  }
  // The killed run's report: this board's taken one, or still where that run had it.
  FileFacts report = board_.look_beside(killed.report_name, killed.report_beside);
  settled.ours = report.kind == Kind::file && platform::same_file_kept(record.report, report.id);
  if (!settled.ours && !killed.report_place.empty()) report = board_.look_place(killed.report_place);
  if (report.kind != Kind::file || !platform::same_file_kept(record.report, report.id)) {
    // Deleted once its lines were safe in the archive: they stay.
    cancel_job();
    remove_journal_of(killed);
    return settled;
  }
  settled.report = report.id;
  // Its lines as the killed run read them, against the archive's end.
  Verdict verdict;
  try {
    platform::Handle reader = requests_.on_board([&] {
      return settled.ours ? board_.open_beside(killed.report_name, killed.report_beside, platform::Opening::read)
                          : board_.open_place(killed.report_place);
    });
    channels_.open_on(kKilledReport, reader, Mode::read, settled.ours ? killed.report_name : std::string());
    OpenHandle archive(requests_,
                       requests_.on_board([&] { return files_.open(killed.archive, platform::Access::read); }));
    verdict = judge_killed_run(channels_, kKilledReport, requests_, archive.get(), now.size, record, read.printed);
  } catch (const Error&) {
    verdict = Verdict{Verdict::Kind::left, 0, false, "its report can no longer be read as that run read it"};
  }
  channels_.let_go(kKilledReport);

  const std::string lines = std::to_string(verdict.written) + " bytes";
  switch (verdict.kind) {
    case Verdict::Kind::put_back:
      cancel_job();
      channels_.write_back(number, record.snapshot);
      channels_.close({number});  // on the disk before the journal goes
      settled.closed = true;
      remove_journal_of(killed);
      settled.report_stays = true;
      diagnostics_.notice("put the archive " + archive_host + " back as a run that was killed found it (" + lines +
                          " of its lines taken out); the lines of its report " + report.path + " are moved again");
      return settled;
    case Verdict::Kind::all_in:
      if (!read.printed) cancel_job();
      requests_.on_board([&] {
        if (settled.ours) {
          board_.remove_beside(killed.report_name, killed.report_beside, report.id, Removal::durable);
        } else {
          board_.remove_place(killed.report_place, report.id);
        }
      });
      remove_journal_of(killed);
      diagnostics_.notice("every line of a run that was killed before it deleted its report is in the archive " +
                          archive_host + (verdict.more ? ", and more follows them" : "") +
                          ": they stay, and its report " + report.path + " is deleted" +
                          (read.printed
                               ? std::string()
                               : "; its listing was not printed whole: the lines are bytes " +
                                     std::to_string(record.snapshot.start) + " to " +
                                     std::to_string(record.snapshot.start + verdict.written) + " of the archive"));
      return settled;
    case Verdict::Kind::left:
      cancel_job();
      remove_journal_of(killed);
      settled.report_stays = true;
      diagnostics_.notice("the archive " + archive_host +
                          " is left as it is, though a run that was killed left a journal for it: " + verdict.why +
                          "; the lines of its report " + report.path +
                          " are moved again, and may then be in the archive twice");
      return settled;
  }
  return settled;
}

void LiveBoard::printer_cancel(const std::string& job) noexcept {
  if (job.empty()) return;
  try {
    printer_.cancel_print_job(job);
  } catch (...) {
  }
}

void LiveBoard::recover_earlier_files() {
  const std::string journal = channels_.canonical(kEarlierJournal);
  const std::string taken = channels_.canonical(kEarlierTakenReport);
  // An archive of the sysop's under one of those names is no earlier version's file.
  if (!device_form(archive_name_)) {
    try {
      std::string archive = channels_.canonical(archive_name_);
      if (archive == journal || archive == taken) return;
    } catch (const Error&) {
    }
  }
  FileFacts left_journal = board_.look_beside(journal, kEntry);
  FileFacts left_report = board_.look_beside(taken, kEntry);
  auto bytes_of = [&](const std::string& name) {
    OpenHandle h(requests_,
                 requests_.on_board([&] { return board_.open_beside(name, kEntry, platform::Opening::read); }));
    return working_bytes(requests_, h.get());
  };
  if (!own_working_file(left_journal)) {
    // The earlier version gave its journal the report's name as the report went: a journal
    // there, whole or cut short, is no report, and its report was deleted once its lines were safe.
    if (left_journal.kind == Kind::missing && own_working_file(left_report) && looks_like_journal(bytes_of(taken))) {
      requests_.on_board([&] { board_.remove_beside(taken, kEntry, left_report.id, Removal::durable); });
    }
    return;  // another account's files are left alone, and so is any other file of those names
  }
  ReadJournal read = read_journal(bytes_of(journal));
  KilledRun killed{read, left_journal.path, journal, kEntry, left_journal.id, {}, {}, {}, {}};
  if (read.state == ReadJournal::State::whole && !read.record.archive_name.empty()) {
    // Whose report is quarnu.run: the one the journal names, and no other.
    bool report_named = own_working_file(left_report) && platform::same_file_kept(read.record.report, left_report.id);
    try {
      killed.archive = channels_.canonical(read.record.archive_name);
    } catch (const Error&) {
      killed.archive.clear();
    }
    if (!report_named || killed.archive.empty()) {
      remove_journal_of(killed);
      return;  // its report was deleted once its lines were safe (or it names no archive)
    }
    killed.report_name = taken;
    killed.report_beside = kEntry;
    LockFile lock(board_, requests_, diagnostics_);
    lock.take(killed.archive, kArchiveLock, killed.archive, platform::Wait::file, "the archive");
    int number = -1;
    if (files_.look(killed.archive).kind == platform::Look::Kind::file) {
      channels_.open(read.record.archive_name, kArchiveAside, kDefaultRecordLength, Mode::append);
      number = kArchiveAside;
    }
    Settled settled = settle(number, killed);
    if (number >= 0 && !settled.closed) channels_.close({kArchiveAside});
    if (settled.report_stays) {
      // The earlier run's report, under this version's working name: it goes first.
      platform::Beside earlier{"", false, left_report.path.substr(left_report.path.find_last_of('/') + 1)};
      if (requests_.on_board([&] { return board_.rename_beside(report_, earlier, kTaken, left_report.id); })) {
        trusted_taken_ = left_report.id;
      } else {
        diagnostics_.notice(left_report.path + " holds the lines of a run of an earlier version that was killed; " +
                            board_.look_beside(report_, kTaken).path + " is there already, so it waits: move it " +
                            "there once that one has gone");
      }
    }
    return;
  }
  // One cut short as it was written goes; anything else under its name may be the sysop's.
  if (read.state == ReadJournal::State::cut_short) {
    remove_journal_of(killed);
    if (own_working_file(left_report)) {
      diagnostics_.notice(left_report.path +
                          " may be a pending report that an earlier version took before it was "
                          "killed: if it holds registrations, rename it to " +
                          files_.host_name(report_));
    }
  }
}

void LiveBoard::open_report(int number, Where where) {
  located(where, [&] {
    report_channel_ = number;
    FileFacts taken = board_.look_beside(report_, kTaken);
    // What is no file at all holds no lines: it is no report a run took.
    if (taken.kind != Kind::missing && taken.kind != Kind::file) {
      remove_planted(report_, kTaken, taken);
      taken = FileFacts{};
    }
    if (taken.kind == Kind::missing) {
      channels_.open(pending_report_, number, kDefaultRecordLength, Mode::read);
      report_taken_ = false;
      return;
    }
    bool named = trusted_taken_ && platform::same_file_kept(*trusted_taken_, taken.id);
    if (std::optional<Error> refused =
            taken_report_refusal(taken, board_.board_facts(), named, files_.host_name(report_))) {
      throw *refused;
    }
    OpenHandle reader(requests_,
                      requests_.on_board([&] { return board_.open_beside(report_, kTaken, platform::Opening::read); }));
    // Decided on the handle: the file opened is the one looked at.
    if (requests_.on_board([&] { return board_.facts(reader.get()); }).id != taken.id) {
      throw Error(err::permission_denied)
          .because(platform::HostAccount{"open", 0, taken.path, "another file took its name meanwhile"});
    }
    channels_.open_on(number, reader.release(), Mode::read, report_);
    report_taken_ = true;
    report_id_ = taken.id;
  });
}

void LiveBoard::open_archive(int number, Where where) {
  located(where, [&] {
    archive_channel_ = number;
    name_the_archive();
    if (archive_.empty()) {  // a device: nobody's to share, nothing to put back
      channels_.open(archive_name_, number, kDefaultRecordLength, Mode::append);
      return;
    }
    // The board's own lock where the archive is the pending report: the opening refuses it next.
    if (!board_lock_.holds(board_.look_beside(archive_, kArchiveLock).id)) {
      archive_lock_.take(archive_, kArchiveLock, archive_, platform::Wait::file, "the archive");
    }
    const bool missing = files_.look(archive_).kind == platform::Look::Kind::missing;
    for (;;) {
      try {
        channels_.open(archive_name_, number, kDefaultRecordLength, Mode::append);
      } catch (const Error&) {
        // A file that this opening made and then could not keep open goes again.
        if (missing) remove_made_archive(platform::FileId{});
        throw;
      }
      snapshot_ = channels_.snapshot(number);
      if (!snapshot_) return;
      if (missing) snapshot_->made = true;
      // A killed run of another board that shares the archive left its journal: acted on first,
      // and the archive opened again where this run's lines go now.
      if (!act_on_journal(number)) return;
      snapshot_.reset();
    }
  });
}

void LiveBoard::remove_made_archive(const platform::FileId& made) noexcept {
  try {
    platform::Look now = files_.look(archive_);
    bool same = !made.known() || (now.id.device == made.device && now.id.inode == made.inode);
    if (now.kind == platform::Look::Kind::file && now.size == 0 && same) files_.remove(archive_);
  } catch (...) {
  }
}

void LiveBoard::take_report(Where where) {
  located(where, [&] {
    platform::Handle reader = channels_.handle(report_channel_);
    FileFacts read = requests_.on_board([&] { return board_.facts(reader); });
    // A FIFO or a device never ends, or ends when another program pleases: not a report.
    if (read.kind != Kind::file) {
      throw Error(err::path_file_access_error)
          .because(platform::HostAccount{"take_report", 0, read.path, "not a regular file"});
    }
    if (!report_taken_) {
      FileFacts entry = board_.look_beside(report_, kEntry);
      report_entry_ = entry.path.substr(entry.path.find_last_of('/') + 1);
      bool renamed = false;
      try {
        renamed = requests_.on_board([&] { return board_.rename_beside(report_, kEntry, kTaken, read.id); });
      } catch (const Error& e) {
        if (e.number() != err::file_not_found) throw;
      }
      if (!renamed) {
        throw Error(err::permission_denied)
            .because(platform::HostAccount{"take_report", 0, read.path, "another file took its name meanwhile"});
      }
      report_taken_ = true;
      report_id_ = read.id;
    }
    // Held on a handle of the board's own, on the very file read, so that it outlasts the
    // reader's close.
    report_hold_ = requests_.on_board([&] { return board_.open_beside(report_, kTaken, platform::Opening::read); });
    if (requests_.on_board([&] { return board_.facts(report_hold_); }).id != report_id_) {
      give_back_report();
      throw Error(err::permission_denied)
          .because(platform::HostAccount{"take_report", 0, read.path, "another file took its name meanwhile"});
    }
    if (!wait_for(board_, platform::Wait::writer, [&] { return board_.hold_report(report_hold_); })) {
      give_back_report();
      if (board_.stop_requested()) throw Error::stop();
      throw Error(err::permission_denied)
          .because(platform::HostAccount{"take_report", 0, read.path,
                                         "a writer kept it open for more than " +
                                             platform::seconds_text(board_.wait_bound(platform::Wait::writer))});
    }
    if (board_.held_without_leases()) {
      diagnostics_.notice(
          "the pending report's file system grants no leases: a writer that has it open without locking it "
          "(flock) is not waited for, and what it writes after the run has read the report is lost");
    }
  });
}

void LiveBoard::make_journal(Where where) {
  located(where, [&] {
    if (!snapshot_) return;
    // Room for it and for the lines, or nothing of the archive is touched.
    const FileFacts held = requests_.on_board([&] { return board_.facts(report_hold_); });
    if (std::optional<Error> short_of_room = room_refusal(board_, archive_, held.size)) throw *short_of_room;
    // The journal, on the disk before anything of this run's reaches the archive.
    FileFacts taken = board_.look_beside(report_, kTaken);
    journal_ = JournalRecord{*snapshot_, report_id_, taken.path, printer_.print_job(), ""};
    OpenHandle journal(requests_, requests_.on_board([&] {
      return board_.open_beside(archive_, kJournal, platform::Opening::make, archive_);
    }));
    const std::string text = journal_text(*journal_);
    std::size_t wrote =
        requests_.write(journal.get(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size(), false);
    const std::string path = requests_.on_board([&] { return board_.facts(journal.get()); }).path;
    journal.close(false);  // durable once closed
    if (wrote != text.size()) {
      throw Error(err::disk_full)
          .because(platform::HostAccount{"write", 0, path, "the disk took only part of the journal"});
    }
    requests_.on_board([&] { board_.sync_beside(archive_, kJournal); });
    // The report's new name durable with it, where it lies in another directory.
    if (taken.directory != board_.look_beside(archive_, kJournal).directory) {
      requests_.on_board([&] { board_.sync_beside(report_, kTaken); });
    }
  });
}

void LiveBoard::report_read() {
  read_to_end_ = false;
  try {
    // Its channel has met the end: the reader's place is then where the file ended.
    if (!channels_.at_end(report_channel_)) return;
    read_to_ = handles_.position(channels_.handle(report_channel_));
    read_to_end_ = true;
  } catch (...) {
  }
}

void LiveBoard::listing_whole() noexcept {
  if (!journal_) return;
  try {
    platform::Handle mark = board_.open_beside(archive_, kJournal, platform::Opening::append);
    const std::string text = printed_mark(*journal_);
    try {
      handles_.write(mark, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    } catch (...) {
    }
    requests_.close_quietly(mark);
  } catch (...) {
  }
}

void LiveBoard::finish(Where where) {
  located(where, [&] {
    if (report_taken_ && report_hold_ >= 0) {
      FileFacts now = requests_.on_board([&] { return board_.facts(report_hold_); });
      FileFacts named = board_.look_beside(report_, kTaken);
      // Bytes that reached it after the reader met its end would go unread.
      if (!read_to_end_ || now.size != read_to_ || named.id != report_id_) {
        throw Error(err::permission_denied)
            .because(platform::HostAccount{"drop_report", 0, now.path, "more was written to it after it was read"});
      }
      // The owner-write bit is DOS's read-only attribute: a read-only report is read, not deleted.
      if (now.read_only) {
        throw Error(err::path_file_access_error)
            .because(platform::HostAccount{"drop_report", 0, now.path, "a read-only file"});
      }
      // Gone on the disk before the journal goes: one that went first would, after a power cut,
      // leave the report's lines to be moved a second time.
      requests_.on_board([&] { board_.remove_beside(report_, kTaken, report_id_, Removal::durable); });
      report_taken_ = false;
    }
    remove_journal();
    snapshot_.reset();
    // Committed before the report went: nothing of it is left to write, and a close that the
    // system refuses changes nothing the run did.
    channels_.let_go(archive_channel_);
  });
}

void LiveBoard::remove_journal() noexcept {
  if (!journal_) return;
  journal_.reset();
  // Quietly, and not waited for on the disk: a journal left behind, or back after a power cut,
  // only makes the next run look for a report that is gone, or find the archive as it was.
  try {
    board_.remove_beside(archive_, kJournal, platform::FileId{}, Removal::lazy);
  } catch (...) {
  }
}

void LiveBoard::put_back_if_needed() {
  if (stuck_) return;
  if (snapshot_) {
    AppendSnapshot snapshot = *snapshot_;
    stuck_ = true;
    FileFacts taken = report_taken_ ? board_.look_beside(report_, kTaken) : FileFacts{};
    bool report_there = !journal_ || (taken.kind == Kind::file && taken.id == report_id_);
    if (report_there) {
      if (journal_) channels_.put_back(snapshot);
      channels_.close({archive_channel_});  // on the disk before the journal goes
      // An archive that this run made goes again: a run that moved nothing leaves no new file.
      if (snapshot.made) remove_made_archive(snapshot.id);
    }
    stuck_ = false;
    snapshot_.reset();
  }
  give_back_report();
  remove_journal();
}

void LiveBoard::give_back_report() noexcept {
  if (!report_taken_) return;
  report_taken_ = false;
  try {
    // Under the very name it was taken from; where that name is taken again, it stays for the next run.
    platform::Beside back{"", false, report_entry_};
    if (report_entry_.empty()) back = kEntry;
    board_.rename_beside(report_, kTaken, back, report_id_);
  } catch (...) {
  }
}

void LiveBoard::release() noexcept {
  if (report_hold_ >= 0) {
    board_.let_go_report(report_hold_, read_to_, report_, kTaken);
    requests_.close_quietly(report_hold_);
    report_hold_ = -1;
  }
  archive_lock_.let_go();
  board_lock_.let_go();
}

}  // namespace quarn::board
