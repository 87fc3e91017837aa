#include "run/archive_guard.h"

namespace quarn {

void ArchiveGuard::recover() {
  std::optional<std::string> text = channels_.read_journal(kJournal);
  if (!text) {
    // A run that ended as its journal took its report's name, cut short there by a power cut.
    std::optional<std::string> taken = channels_.read_journal(kTakenReport);
    if (taken && parse_journal(*taken)) channels_.drop_journal(kTakenReport);
    return;
  }
  // A journal that is not whole never reached the disk before the killed run wrote anything.
  if (std::optional<JournalRecord> record = parse_journal(*text)) {
    if (is_the_report(kTakenReport, record->report) && channels_.exists(record->archive)) {
      record->snapshot.canonical = channels_.canonical(record->archive);
      channels_.put_back(record->snapshot);
    }
  }
  journal_ = true;
  forget_journal();
}

bool ArchiveGuard::is_the_report(std::string_view name, const platform::FileId& report) {
  if (!channels_.exists(name)) return false;
  channels_.open(name, kLookingChannel, kDefaultRecordLength, Mode::read);
  bool same = channels_.file_id(kLookingChannel) == report;
  channels_.close({kLookingChannel});
  return same;
}

bool ArchiveGuard::report_still_there() {
  if (!report_.known()) return true;  // a device: nothing to tell
  return is_the_report(kTakenReport, report_) || is_the_report(pending_report_, report_);
}

void ArchiveGuard::watch(int channel, std::string_view archive_name, int report_channel) {
  archive_channel_ = channel;
  snapshot_ = channels_.snapshot(channel);
  archive_name_ = std::string(archive_name);
  report_ = channels_.file_id(report_channel);
}

void ArchiveGuard::take_report(int report_channel) {
  channels_.take_report(report_channel, pending_report_, kTakenReport);
  taken_ = true;
  if (snapshot_) write_journal(JournalRecord{archive_name_, *snapshot_, channels_.file_id(report_channel)});
}

void ArchiveGuard::write_journal(const JournalRecord& record) {
  journal_ = true;
  // On the disk, and its entry with it, and so the report's rename and the archive's entry when
  // the archive is new and lies beside it.
  channels_.keep_journal(kJournal, journal_text(record));
  const std::string journal = channels_.canonical(kJournal);
  auto directory = [](const std::string& name) { return name.substr(0, name.find_last_of("\\/") + 1); };
  if (directory(record.snapshot.canonical) != directory(journal)) channels_.sync_directory(record.snapshot.canonical);
}

void ArchiveGuard::finish() {
  channels_.drop_report(journal_ ? kJournal : std::string_view());
  taken_ = false;
  snapshot_.reset();
  forget_journal();
}

void ArchiveGuard::put_back_if_needed() {
  if (stuck_) return;
  if (snapshot_) {
    AppendSnapshot snapshot = std::move(*snapshot_);
    snapshot_.reset();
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
}

void ArchiveGuard::forget_journal() noexcept {
  if (!journal_) return;
  journal_ = false;
  // Quietly: a journal left behind only makes the next run look for a report that is gone.
  try {
    channels_.drop_journal(kJournal);
  } catch (...) {
  }
}

}  // namespace quarn
