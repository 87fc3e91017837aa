// A run that does not end normally leaves the archive as it found it, as long as its lines are
// still in the pending report: the next run moves every line again, and each reaches the archive
// once. Until the pending report has been deleted, a journal in the board directory says how to
// put the archive back, for the run after one that was killed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "channels/channels.h"
#include "run/journal.h"

namespace quarn {

// The pending report's private name while a run has it, and where a report that a run took and
// could not finish waits for the next one.
inline constexpr std::string_view kTakenReport = "quarnu.run";
// The channel on which a file is opened only to tell which file it is.
inline constexpr int kLookingChannel = 4;

class ArchiveGuard {
 public:
  ArchiveGuard(Channels& channels, std::string_view pending_report)
      : channels_(channels), pending_report_(pending_report) {}

  // The run after a killed one: the archive put back as the killed run found it, unless that run
  // had already deleted the report whose lines it moved; then the journal goes.
  void recover();

  // From the archive's opening on channel: what it was before the run, under its given name;
  // and which file the report read on report_channel is.
  void watch(int channel, std::string_view archive_name, int report_channel);
  // The pending report read on report_channel taken for the run, and the journal made durable.
  void take_report(int report_channel);
  // After the channels are closed: the report deleted; this run's lines exist in the archive
  // alone now, and the journal goes.
  void finish();

  // Puts the archive back, once, if the run is being abandoned before its report was deleted
  // (an archive that the run made is removed again), and gives the report back; then the
  // journal goes. A failure here is raised like any other,
  // and then the report and the journal stay for the next run to put the archive back.
  void put_back_if_needed();

 private:
  void write_journal(const JournalRecord& record);
  void forget_journal() noexcept;
  // Whether the report is still there, under either of its names: one that somebody deleted
  // meanwhile has its lines in the archive alone.
  bool report_still_there();
  bool is_the_report(std::string_view name, const platform::FileId& report);

  Channels& channels_;
  std::string_view pending_report_;
  std::string archive_name_;
  int archive_channel_ = 0;
  std::optional<AppendSnapshot> snapshot_;
  platform::FileId report_;
  bool taken_ = false;
  bool journal_ = false;  // this run may have made one
  bool stuck_ = false;    // putting back failed: everything stays as it is
};

}  // namespace quarn
