// A run that does not end normally leaves the archive as it found it, as long as its lines are
// still in the pending report: the next run moves every line again, and each reaches the archive
// once. The archive is held for the run alone while it appends, and until the pending report has
// been deleted a journal beside the archive says how to put the archive back, for whoever opens
// it next after a run that was killed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "channels/channels.h"
#include "run/journal.h"

namespace quarn {

class ArchiveGuard {
 public:
  ArchiveGuard(Channels& channels, std::string_view pending_report)
      : channels_(channels), pending_report_(pending_report) {}

  // The archive's name as the run was given it, before anything else.
  void name_archive(std::string_view name) { archive_name_ = std::string(name); }
  // A run with no report to move: a journal that a run killed after it had deleted its report
  // left beside the archive goes (the archive keeps its lines); one whose report is still
  // there, or that is not whole, is left to the run that opens the archive. Never fails.
  void drop_stale_journal() noexcept;

  // Before the report is opened: what an earlier version left in the board. A journal that it
  // cut short as it took its report's name is no report, and goes; its journal is kept for the
  // archive it names. Files of those names that are not this user's are left alone.
  void adopt_earlier_files();
  // The pending report opened for reading on channel: one that an earlier run took and could
  // not finish goes first.
  void open_report(int channel);

  // From the archive's opening (under archive_name) on channel: the archive held for this run
  // alone; after a run that
  // was killed, put back from the journal beside it as that run found it, unless that run had
  // deleted the report whose lines it moved; then what the archive is before this run's lines,
  // and which file the report read on report_channel is.
  void watch(int channel, std::string_view archive_name, int report_channel);
  // The pending report read on report_channel taken for the run, and the journal made durable
  // beside the archive before anything of this run's reaches it.
  void take_report(int report_channel);
  // After the other channels are closed and the archive's made durable: the report deleted;
  // this run's lines exist in the archive alone now, and the journal goes; then the archive is
  // closed, which lets go of it (quietly: it is durable already).
  void finish();

  // Puts the archive back, once, if the run is being abandoned before its report was deleted
  // (an archive that the run made is removed again), and gives the report back; then the
  // journal goes. A failure here is raised like any other,
  // and then the report and the journal stay for the next run to put the archive back.
  void put_back_if_needed();

  // Why a journal found beside the archive was left unused (for the run's notice on standard
  // error): empty when there was none, or it was acted on.
  const std::string& recovery() const { return recovery_; }
  // Whether the archive is a file that this run holds and may have to put back (not a device).
  bool holds_archive() const { return snapshot_.has_value(); }

 private:
  // Puts the archive back from the record, where it should be and can be; answers whether it
  // wrote the archive back.
  bool recover(const JournalRecord& record);
  void forget_journal() noexcept;
  // Whether the report is still there: one that somebody deleted meanwhile has its lines in the
  // archive alone.
  bool report_still_there();

  Channels& channels_;
  std::string_view pending_report_;
  std::string archive_name_;
  bool earlier_report_ = true;            // what an earlier version left as its taken report may be one
  std::optional<JournalRecord> earlier_;  // an earlier version's journal, for the archive it names
  int archive_channel_ = 0;
  int report_channel_ = 0;
  std::optional<AppendSnapshot> snapshot_;
  platform::FileId report_;
  std::string report_place_;
  bool taken_ = false;
  bool journal_ = false;  // this run may have made one
  bool stuck_ = false;    // putting back failed: everything stays as it is
  std::string recovery_;
};

}  // namespace quarn
