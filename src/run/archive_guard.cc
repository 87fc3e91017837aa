#include "run/archive_guard.h"

namespace quarn {

void ArchiveGuard::adopt_earlier_files() {
  if (std::optional<platform::LeftFile> journal = channels_.read_left_file(kEarlierJournal); journal && journal->own) {
    earlier_ = parse_journal(journal->bytes);
    // One cut short as its run wrote it: that run never touched the archive.
    if (!earlier_ && looks_like_journal(journal->bytes)) channels_.remove_files(kEarlierJournal);
  }
  // The earlier version gave the report's name to its journal as the report went: a journal
  // there, whole or cut short by a power cut, is no report (another account's is left alone).
  if (std::optional<platform::LeftFile> taken = channels_.read_left_file(kEarlierTakenReport);
      taken && looks_like_journal(taken->bytes)) {
    if (taken->own) channels_.remove_files(kEarlierTakenReport);
    earlier_report_ = false;
  }
}

void ArchiveGuard::drop_stale_journal() noexcept {
  try {
    // Looked at without the archive's lock: a journal whose report is still there may be a run's
    // that is appending now, and one that is not whole may be one being written.
    const std::string archive = channels_.canonical(archive_name_);
    std::optional<std::string> text = channels_.read_journal(archive);
    std::optional<JournalRecord> record = text ? parse_journal(*text) : std::nullopt;
    if (record && !channels_.still_there(record->report_place, record->report)) channels_.drop_journal(archive);
  } catch (...) {
  }
}

void ArchiveGuard::open_report(int channel) {
  channels_.open_report(pending_report_, earlier_report_ ? kEarlierTakenReport : std::string_view(), channel);
  report_channel_ = channel;
}

void ArchiveGuard::watch(int channel, std::string_view archive_name, int report_channel) {
  archive_channel_ = channel;
  report_channel_ = report_channel;
  report_ = channels_.file_id(report_channel);
  for (;;) {
    snapshot_ = channels_.snapshot(channel);
    if (!snapshot_) return;  // a device: nothing to put back
    const std::string archive = snapshot_->canonical;
    bool put_back = false;
    if (std::optional<std::string> text = channels_.read_journal(archive)) {
      // One cut short as its run wrote it: that run never touched the archive.
      std::optional<JournalRecord> record = parse_journal(*text);
      put_back = record && recover(*record);
      if (put_back) channels_.close({channel});  // on the disk before the journal goes
      channels_.drop_journal(archive);
    } else if (earlier_ && platform::same_file_kept(earlier_->snapshot.id, snapshot_->id)) {
      put_back = recover(*earlier_);
      if (put_back) channels_.close({channel});
      earlier_.reset();
      channels_.remove_files(kEarlierJournal);
    }
    if (!put_back) return;
    // Opened again where this run's lines go now, and held again: should another run have had
    // the archive in between and been killed, its journal is acted on first.
    channels_.open_held(archive_name, channel);
  }
}

bool ArchiveGuard::recover(const JournalRecord& record) {
  // A job whose run was killed as it sent the document waits at the scheduler for the rest of
  // it; nobody will send that now.
  if (!record.print_job.empty()) channels_.cancel_print_job(record.print_job);
  const AppendSnapshot& now = *snapshot_;
  if (!platform::same_file_kept(record.snapshot.id, now.id)) {
    recovery_ = "the journal beside the archive " + archive_name_ +
                " was written for another file of that name: the archive is left as it is";
    return false;
  }
  // The killed run's report: still this run's report, or still where that run had it.
  bool report_there =
      platform::same_file_kept(record.report, report_) || channels_.still_there(record.report_place, record.report);
  if (!report_there) return false;  // deleted after its lines were safe in the archive: they stay
  // What the journal says must fit the archive as it is: what appending may have written over
  // lies at its end, and the archive has been cut no shorter than the killed run found it.
  const AppendSnapshot& kept = record.snapshot;
  if (kept.start > kept.size || kept.size - kept.start != kept.overwritable.size() || now.size < kept.size) {
    recovery_ = "the journal beside the archive " + archive_name_ +
                " does not fit the archive as it is now (it was cut short since): the archive is left as it is";
    return false;
  }
  channels_.write_back(archive_channel_, kept);
  return true;
}

bool ArchiveGuard::report_still_there() {
  if (!report_.known()) return true;  // a device: nothing to tell
  return channels_.still_there(report_place_, report_);
}

void ArchiveGuard::take_report(int report_channel) {
  channels_.take_report(report_channel, pending_report_);
  taken_ = true;
  report_place_ = channels_.taken_report_place();
  if (!snapshot_) return;
  JournalRecord record{*snapshot_, report_, report_place_, channels_.print_job(), ""};
  journal_ = true;
  // On the disk, its entry with it, and so the archive's entry when the archive is new.
  channels_.keep_journal(snapshot_->canonical, journal_text(record));
}

void ArchiveGuard::finish() {
  channels_.drop_report();
  taken_ = false;
  forget_journal();
  snapshot_.reset();
  // Committed before the report went: nothing of it is left to write, and a close that the
  // system refuses changes nothing the run did.
  channels_.let_go(archive_channel_);
}

void ArchiveGuard::put_back_if_needed() {
  if (stuck_) return;
  if (snapshot_ && journal_) {
    AppendSnapshot snapshot = *snapshot_;
    stuck_ = true;
    if (report_still_there()) {
      channels_.put_back(snapshot);
      // On the disk before the journal goes.
      channels_.close({archive_channel_});
      // An archive that this run made goes again: a run that moved nothing leaves no new file.
      channels_.remove_if_made_empty(snapshot);
    }
    stuck_ = false;
  }
  if (taken_) {
    taken_ = false;
    channels_.return_report();
  }
  forget_journal();
  snapshot_.reset();
}

void ArchiveGuard::forget_journal() noexcept {
  if (!journal_ || !snapshot_) {
    journal_ = false;
    return;
  }
  journal_ = false;
  // Quietly: a journal left behind only makes the next run look for a report that is gone.
  try {
    channels_.drop_journal(snapshot_->canonical);
  } catch (...) {
  }
}

}  // namespace quarn
